#pragma once

// Installs the dialogs that the transport opens (the maintenance message box for an HTTP status of
// 500 or above) into QBNetworkRequest. The transport lives below the widgets, so it only holds a
// handler; this fills it. The service client's constructor calls it; the application calls it at
// launch so that transport use before the first service call is covered too. Idempotent.
void installServiceDialogs();
