// A program's registry settings (HKEY_CURRENT_USER\Software\Veltrane\<program>
// \<section>\<value>) kept as QSettings in INI format at
// ConfigHome()/Veltrane/<registry name>.ini, value names spelled as given.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

inline constexpr const char* kOrganisation = "Veltrane";

class ProgramSettings {
  public:
    explicit ProgramSettings(const QString& registry_name);

    // The settings file of a program.
    static QString FilePathFor(const QString& registry_name);
    QString file_path() const { return settings_->fileName(); }

    // A value that is missing or not a whole number answers default_value.
    int ReadInt(const QString& section, const QString& value, int default_value) const;
    void WriteInt(const QString& section, const QString& value, int data);
    QString ReadString(const QString& section, const QString& value,
                       const QString& default_value) const;
    void WriteString(const QString& section, const QString& value, const QString& data);
    // Binary values; nothing when absent or not binary.
    std::optional<QByteArray> ReadBinary(const QString& section, const QString& value) const;
    void WriteBinary(const QString& section, const QString& value, const QByteArray& data);
    void Remove(const QString& section, const QString& value);

    // Writes pending changes; answers false when the file could not be written.
    bool Sync();
    QSettings& qsettings() { return *settings_; }

  private:
    static QString Key(const QString& section, const QString& value);
    std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
