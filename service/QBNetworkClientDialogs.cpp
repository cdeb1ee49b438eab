#include "service/QBNetworkClientDialogs.h"

#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "service/QBNetworkRequest.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

// The maintenance box last opened; a new one replaces it. Never destroyed at exit, when the
// application object that its window needs may already be gone.
std::unique_ptr<CCCustomTipBox>& maintenanceBox() {
    static auto* box = new std::unique_ptr<CCCustomTipBox>();
    return *box;
}

void showMaintenanceBox() {
    auto box = std::make_unique<CCCustomTipBox>();
    box->setTitle("服务器维护中，账号临时下线，请稍后重试噢~");
    box->setOneBtnName(CCLanguageManager::shareInstance().localizedStringForKey("Ok", ""));
    QPointer<CCCustomTipBox> weakBox(box.get());
    box->setBtnClick([weakBox](int) {
        if (weakBox)
            weakBox->window()->close();
    });
    box->show();
    maintenanceBox() = std::move(box);
}

} // namespace

void installServiceDialogs() {
    QBNetworkRequest::setMaintenanceHandler(showMaintenanceBox);
}
