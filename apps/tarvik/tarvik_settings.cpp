/*
 * Copies Tarvik's settings between the key store and a plain struct. Loading starts from a
 * default-built struct and passes each field as its own fallback, so the defaults are stated in
 * one place; saving writes the same three keys.
 */
#include "tarvik_settings.h"

#include "platform/qt/program_settings.h"

namespace tarvik {
namespace {

uint16_t Read16(const platform::ProgramSettings& store, const char* name, uint16_t def) {
    // The cast keeps the low 16 bits: a stored 0x10083 comes back as 0x83.
    return static_cast<uint16_t>(store.ReadInt(kSettingsSection, name, def));
}

}  // namespace

TarvikSettings LoadSettings(const platform::ProgramSettings& store) {
    TarvikSettings s;
    s.locate_method = Read16(store, "Locate", s.locate_method);
    s.recognize_method = Read16(store, "Recognize", s.recognize_method);
    s.export_format = Read16(store, "ExportFormat", s.export_format);
    return s;
}

void SaveSettings(platform::ProgramSettings& store, const TarvikSettings& settings) {
    store.WriteInt(kSettingsSection, "Locate", settings.locate_method);
    store.WriteInt(kSettingsSection, "Recognize", settings.recognize_method);
    store.WriteInt(kSettingsSection, "ExportFormat", settings.export_format);
    store.Sync();
}

}  // namespace tarvik
