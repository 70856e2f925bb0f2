// The first start of a program of the suite on an account: the per-user link
// stores that Shelvix and Sondrel share ("desktop", the launcher bar, and
// "docbase", the docbases) are made when missing, filled as the suite's
// installation would fill them: the launcher links of Sondrel's default step
// and the default docbases, without searching the disks. A folder that exists
// is never touched, so a later start changes nothing.
#pragma once

#include "default_links.h"
#include "sondrel_folders.h"

namespace sondrel {

struct FirstStartMade {
    bool desktop = false;  // the launcher store was made and filled now
    bool docbase = false;  // the docbase store was made and filled now
};

// Makes the suite folder (0700 when new) and each missing store (0700: they
// hold links). A store is made with an exclusive create, so two programs
// starting at once fill it once.
FirstStartMade SuiteFirstStart(const SondrelFolders& folders, const AssociationLookup& lookup);

}  // namespace sondrel
