// CTarvikApp: Tarvik's start and end. The settings are read, the wizard is
// run modally (listening for files handed over by other programs while it
// is open), Finish runs one batch, and the settings are written at exit,
// whatever ended the wizard.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "qel.h"
#include "tarvik_settings.h"

namespace platform {
class InstanceServer;
class Prompter;
}  // namespace platform

namespace tarvik {

class CTarvik;

// The window class other programs look for to hand files over.
inline constexpr const char* kWizardWindowClass = "#32770";

class CTarvikApp : public QObject {
    Q_OBJECT
  public:
    explicit CTarvikApp(platform::Prompter& prompter, QObject* parent = nullptr);
    ~CTarvikApp() override;

    // The whole program: settings, wizard, batch on Finish. Answers false,
    // as the program then ends.
    bool InitInstance();
    // Saves the settings.
    void ExitInstance();
    void LoadSettings();
    void SaveSettings();

    // Listen on the instance channel while the wizard is open (not when
    // another wizard holds it already).
    void SetListenForHandOff(bool on) { listen_ = on; }

    TarvikSettings& settings() { return settings_; }
    platform::Prompter& prompter() const { return prompter_; }
    // The open wizard, while there is one.
    CTarvik* sheet() const { return sheet_; }

  signals:
    // The wizard exists and is about to be run (tests and screenshots).
    void sheetCreated(CTarvik* sheet);

  private:
    platform::Prompter& prompter_;
    TarvikSettings settings_;
    CTarvik* sheet_ = nullptr;
    bool listen_ = false;
};

int RunTarvik(int argc, char** argv);

}  // namespace tarvik
