/*
 * Holds the one shared state record; a reset overwrites it in place, so references stay valid.
 */
#include "classifier/classifier_state.h"

namespace qel {
namespace {

ClassifierState g_state{};

}  // namespace

ClassifierState& ClassifierStateGet() {
    return g_state;
}

void ClassifierStateReset() {
    g_state = ClassifierState{};
}

}  // namespace qel
