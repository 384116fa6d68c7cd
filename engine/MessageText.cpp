/*
 * Turns a message or a log row into shown text by looking up its key in the texts and filling in
 * its values.
 */
#include "engine/TransferObserver.h"

namespace vesk::engine {

std::string shownText(const MessageText& message, const config::Texts& texts) {
    // A keyless message shows its literal. An empty section means the product's own, and appendKey
    // adds a second text after a blank line.
    if (message.key.empty()) return message.literal;
    const std::string_view section = message.section.empty() ? config::kProductSection : message.section;
    std::string shown = config::fillIn(texts.get(message.key, {}, section), message.values);
    if (!message.appendKey.empty()) shown += "\n\n" + config::fillIn(texts.get(message.appendKey, {}, section), message.values);
    return shown;
}

std::string rowText(const LogRow& row, const config::Texts& texts) {
    return config::fillIn(texts.get(row.key, {}, row.section), row.values);
}

}  // namespace vesk::engine
