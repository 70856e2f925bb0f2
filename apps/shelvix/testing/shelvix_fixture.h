// Test environment of the Shelvix tests: a private temporary home with every
// suite folder redirected through its environment variable, and one
// QApplication for the whole test program (offscreen).
#pragma once

#include <QString>

namespace shelvix::testing {

// The temporary home of this test run (made before any test starts).
QString TestHome();
// The suite data folder ($SCRIVIX_HOME) inside it.
QString TestDataDir();
// A fresh empty folder inside the temporary home.
QString MakeFreshFolder(const QString& name);
// Writes `bytes` to `path`, creating its folder.
bool WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace shelvix::testing
