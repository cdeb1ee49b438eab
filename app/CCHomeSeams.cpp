/*
 * Keeps one replaceable function for each page, dialog or system action that the home screen
 * needs, and forwards each call to it. The setters overwrite the stored function, and the calls
 * look it up afresh each time, so a replacement takes effect at once. While a function is empty,
 * the pages and dialogs answer null, whereas opening a link and ending the application fall back
 * to Qt.
 */
#include "app/CCHomeSeams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {

struct Seams {
    CCHomeSeams::ChooseLinePageMaker chooseLine;
    CCHomeSeams::SmartModelPageMaker smartModel;
    CCHomeSeams::LoginWindowOpener login;
    CCHomeSeams::VipPanelOpener vip;
    CCHomeSeams::UpdateBoxOpener update;
    std::function<void(const std::string&)> urlOpener;
    std::function<void()> terminator;
};

// Main thread only, like every window.
Seams& seams() {
    // Built on first use, so a setter can run at any point of start-up without depending on the
    // order of static initialisation.
    static Seams instance;
    return instance;
}

} // namespace

void CCHomeSeams::setChooseLinePageMaker(ChooseLinePageMaker maker) {
    seams().chooseLine = std::move(maker);
}
void CCHomeSeams::setSmartModelPageMaker(SmartModelPageMaker maker) {
    seams().smartModel = std::move(maker);
}
void CCHomeSeams::setLoginWindowOpener(LoginWindowOpener opener) {
    seams().login = std::move(opener);
}
void CCHomeSeams::setVipPanelOpener(VipPanelOpener opener) {
    seams().vip = std::move(opener);
}
void CCHomeSeams::setUpdateBoxOpener(UpdateBoxOpener opener) {
    seams().update = std::move(opener);
}
void CCHomeSeams::setUrlOpener(std::function<void(const std::string&)> opener) {
    seams().urlOpener = std::move(opener);
}
void CCHomeSeams::setTerminator(std::function<void()> terminator) {
    seams().terminator = std::move(terminator);
}

// Callers must test for null, which also stands for "nothing installed".
QWidget* CCHomeSeams::makeChooseLinePage(ChooseServerLineInfoDelegate* delegate) {
    return seams().chooseLine ? seams().chooseLine(delegate) : nullptr;
}

QWidget* CCHomeSeams::makeSmartModelPage(SmartVCDelegate* delegate) {
    return seams().smartModel ? seams().smartModel(delegate) : nullptr;
}

CCHomeSeams::DialogHandle CCHomeSeams::openLoginWindow(const std::string& title) {
    return seams().login ? seams().login(title) : nullptr;
}

CCHomeSeams::DialogHandle CCHomeSeams::openVipPanel() {
    return seams().vip ? seams().vip() : nullptr;
}

// Without an opener both callbacks are dropped uncalled; the null handle tells the caller that no
// reminder appeared.
CCHomeSeams::DialogHandle CCHomeSeams::openUpdateBox(const std::string& text, std::function<void()> ignore,
                                                     std::function<void()> update) {
    return seams().update ? seams().update(text, std::move(ignore), std::move(update)) : nullptr;
}

void CCHomeSeams::openUrl(const std::string& url) {
    if (seams().urlOpener)
        return seams().urlOpener(url);
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

// The fallback asks the event loop to end, so the code after a call can still run.
void CCHomeSeams::terminate() {
    if (seams().terminator)
        return seams().terminator();
    QCoreApplication::quit();
}
