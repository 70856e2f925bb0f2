// Tarvik's three settings, kept under the program's registry name (the
// executable's base name, "tarvik") in the section "OCRSetting" as 16-bit
// integers; a missing or unreadable value gives its default.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {
class ProgramSettings;
}

namespace tarvik {

inline constexpr const char* kRegistryName = "tarvik";
inline constexpr const char* kSettingsSection = "OCRSetting";

inline constexpr uint16_t kLocateMultiColumn = 1;
inline constexpr uint16_t kLocateSingleColumn = 2;
inline constexpr uint16_t kRecognizeLetter = 3;
inline constexpr uint16_t kRecognizeDraft = 4;
inline constexpr uint16_t kDegradedOn = 0x80;
inline constexpr uint16_t kDegradedOff = 0x40;
inline constexpr uint16_t kFormatPlainText = 2;

struct TarvikSettings {
    uint16_t locate_method = kLocateMultiColumn;                 // "Locate"
    uint16_t recognize_method = kRecognizeLetter | kDegradedOn;  // "Recognize" (131)
    uint16_t export_format = kFormatPlainText;                   // "ExportFormat"
};

TarvikSettings LoadSettings(const platform::ProgramSettings& store);
void SaveSettings(platform::ProgramSettings& store, const TarvikSettings& settings);

}  // namespace tarvik
