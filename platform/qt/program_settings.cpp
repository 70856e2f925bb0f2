/*
 * Reads and writes one program's settings in an INI file through QSettings. Every access joins
 * section and value name into one key, and the readers check the stored variant before they trust
 * its type, so missing or malformed entries end in the caller's default or in nothing. Writes stay
 * pending in QSettings until Sync or QSettings itself stores them.
 */
#include "platform/qt/program_settings.h"

#include "platform/base/suite_folders.h"
#include "platform/qt/qt_strings.h"

namespace platform {

ProgramSettings::ProgramSettings(const QString& registry_name)
    : settings_(std::make_unique<QSettings>(FilePathFor(registry_name), QSettings::IniFormat)) {}

QString ProgramSettings::FilePathFor(const QString& registry_name) {
    return ToQString(ConfigHome()) + "/" + kOrganisation + "/" + registry_name + ".ini";
}

// QSettings takes the part before the slash as the INI group: "Settings" and "Maximized" become
// Maximized under [Settings].
QString ProgramSettings::Key(const QString& section, const QString& value) {
    return section + "/" + value;
}

int ProgramSettings::ReadInt(const QString& section, const QString& value,
                             int default_value) const {
    QVariant v = settings_->value(Key(section, value));
    bool ok = false;
    // INI values come back as text, so "2" converts to 2, while "abc" and an empty value leave ok
    // false and give the default.
    int n = v.toInt(&ok);
    return v.isValid() && ok ? n : default_value;
}

void ProgramSettings::WriteInt(const QString& section, const QString& value, int data) {
    settings_->setValue(Key(section, value), data);
}

QString ProgramSettings::ReadString(const QString& section, const QString& value,
                                    const QString& default_value) const {
    QVariant v = settings_->value(Key(section, value));
    return v.isValid() ? v.toString() : default_value;
}

void ProgramSettings::WriteString(const QString& section, const QString& value,
                                  const QString& data) {
    settings_->setValue(Key(section, value), data);
}

std::optional<QByteArray> ProgramSettings::ReadBinary(const QString& section,
                                                      const QString& value) const {
    QVariant v = settings_->value(Key(section, value));
    // QSettings marks byte arrays in the file and restores them as QByteArray; a plain entry such
    // as 2 comes back as a string and is refused here.
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return v.toByteArray();
}

void ProgramSettings::WriteBinary(const QString& section, const QString& value,
                                  const QByteArray& data) {
    settings_->setValue(Key(section, value), data);
}

void ProgramSettings::Remove(const QString& section, const QString& value) {
    settings_->remove(Key(section, value));
}

bool ProgramSettings::Sync() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace platform
