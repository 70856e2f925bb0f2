// The boundary of every exported function: no C++ exception may leave the
// library, so each export runs its body through ExportGuard, which answers
// the export's documented failure value when anything is thrown.
#pragma once

#include <utility>

namespace qel {

template <typename Result, typename Body>
Result ExportGuard(Result on_exception, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return on_exception;
    }
}

template <typename Body>
void ExportGuardVoid(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace qel
