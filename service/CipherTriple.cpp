/*
 * Builds each triple from three bundle settings whose names join a family prefix to a fixed
 * suffix, so the prefix First reads FirstCipherKey, FirstCipherIV and FirstCipherSalt.
 */
#include "service/CipherTriple.h"

#include "platform/Bundle.h"

static CipherTriple tripleFromSettings(const char* prefix) {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    const std::string name(prefix);
    return CipherTriple{bundle.setting(name + "CipherKey"), bundle.setting(name + "CipherIV"),
                        bundle.setting(name + "CipherSalt")};
}

CipherTriple firstCipherTriple() {
    return tripleFromSettings("First");
}

CipherTriple secondCipherTriple() {
    return tripleFromSettings("Second");
}
