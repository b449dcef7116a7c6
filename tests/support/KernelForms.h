#ifndef BALMOT_TEST_KERNEL_FORMS_H
#define BALMOT_TEST_KERNEL_FORMS_H

// Tests that run once with each instruction set the kernels are written for,
// so that the forms a processor without AVX2 (SSE2) or another architecture
// (portable) takes are checked here too. Small images take the regular
// stores, images beyond a kernel's streaming threshold the streaming ones.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BALMOT/detail/BALMOTKernelChoice.h"

namespace balmot_test {

using balmot_detail::KernelIsa;

class EachKernelForm : public ::testing::TestWithParam<KernelIsa> {
 protected:
  void SetUp() override {
    if (GetParam() > balmot_detail::widestKernelIsa()) {
      GTEST_SKIP() << "this processor does not run that form";
    }
    balmot_detail::limitKernelForms(GetParam(), balmot_detail::KernelStores::kBySize);
  }
  void TearDown() override {
    balmot_detail::limitKernelForms(balmot_detail::kWidestWrittenIsa,
                                    balmot_detail::KernelStores::kBySize);
  }
};

inline const char* kernelIsaName(KernelIsa isa) {
  for (const auto& named : balmot_detail::kKernelIsas) {
    if (named.isa == isa) return named.name;
  }
  return "Unknown";
}

// Every instruction set the kernels are written for, from the library's list.
inline std::vector<KernelIsa> everyKernelIsa() {
  std::vector<KernelIsa> isas;
  for (const auto& named : balmot_detail::kKernelIsas) isas.push_back(named.isa);
  return isas;
}

inline std::string kernelFormName(const ::testing::TestParamInfo<KernelIsa>& info) {
  return kernelIsaName(info.param);
}

}  // namespace balmot_test

namespace balmot_detail {
inline void PrintTo(KernelIsa isa, std::ostream* out) { *out << balmot_test::kernelIsaName(isa); }
}  // namespace balmot_detail

#define BALMOT_INSTANTIATE_FOR_EACH_KERNEL_FORM(suite)                                         \
  INSTANTIATE_TEST_SUITE_P(Forms, suite, ::testing::ValuesIn(::balmot_test::everyKernelIsa()), \
                           ::balmot_test::kernelFormName)

#endif
