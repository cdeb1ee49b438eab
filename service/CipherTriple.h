#pragma once

#include <string>

// The key text, initialisation vector and salt that this client shares with the service for one
// family of messages. The values are settings, so they are read afresh on every call.
struct CipherTriple {
    std::string key;
    std::string iv;
    std::string salt;
};

// Compressed bodies (the usage-event upload), the settings store and the authority key.
CipherTriple firstCipherTriple();

// Every other request and reply body.
CipherTriple secondCipherTriple();
