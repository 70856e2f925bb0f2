/*
 * Holds the parts of the prompter that need no dialog of their own: two helpers that build a
 * request and pass it to the virtual methods, and the packing of colours into one number.
 */
#include "platform/qt/prompter.h"

namespace platform {

MessageAnswer Prompter::Show(const QString& text, MessageIcon icon, MessageButtons buttons,
                             const QString& caption, int default_button) {
    MessageRequest r;
    r.caption = caption;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.default_button = default_button;
    return Message(r);
}

std::optional<SaveAsAnswer> Prompter::SaveFileAs(const SaveAsRequest& request) {
    FileRequest r;
    r.caption = request.caption;
    r.folder = request.initial;
    // Qt's file dialogs expect filter rows separated by ";;".
    r.filter = request.filters.join(QStringLiteral(";;"));
    std::optional<QString> path = SaveFile(r);
    if (!path) {
        return std::nullopt;
    }
    return SaveAsAnswer{*path, request.selected_filter};
}

uint32_t ColourRefFromRgb(int red, int green, int blue) {
    // Each channel is cut to 8 bits before it is shifted: red 0x12, green 0x34, blue 0x56 give
    // 0x00563412.
    return static_cast<uint32_t>(red & 0xFF) | (static_cast<uint32_t>(green & 0xFF) << 8) |
           (static_cast<uint32_t>(blue & 0xFF) << 16);
}
int ColourRefRed(uint32_t colour) {
    return static_cast<int>(colour & 0xFF);
}
int ColourRefGreen(uint32_t colour) {
    return static_cast<int>((colour >> 8) & 0xFF);
}
int ColourRefBlue(uint32_t colour) {
    return static_cast<int>((colour >> 16) & 0xFF);
}

}  // namespace platform
