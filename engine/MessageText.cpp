#include "engine/TransferObserver.h"

namespace vesk::engine {

std::string shownText(const MessageText& message, const config::Texts& texts) {
    if (message.key.empty()) return message.literal;
    const std::string_view section = message.section.empty() ? config::kProductSection : message.section;
    return config::fillIn(texts.get(message.key, {}, section), message.values);
}

}  // namespace vesk::engine
