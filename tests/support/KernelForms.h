#ifndef BALMOT_TEST_KERNEL_FORMS_H
#define BALMOT_TEST_KERNEL_FORMS_H

// Tests that run once with the kernels' AVX2 form and once with their SSE2
// form, so that the form a processor without AVX2 takes is checked here too.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "BALMOT/detail/BALMOTStreamingStores.h"

namespace balmot_test {

enum class KernelForm { kAvx2, kSse2 };

class EachKernelForm : public ::testing::TestWithParam<KernelForm> {
 protected:
  void SetUp() override {
    const bool avx2 = GetParam() == KernelForm::kAvx2;
    balmot_detail::allowAvx2(true);
    if (avx2 && !balmot_detail::useAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    balmot_detail::allowAvx2(avx2);
  }
  void TearDown() override { balmot_detail::allowAvx2(true); }
};

inline void PrintTo(KernelForm form, std::ostream* out) {
  *out << (form == KernelForm::kAvx2 ? "AVX2" : "SSE2");
}

inline std::string kernelFormName(const ::testing::TestParamInfo<KernelForm>& info) {
  return info.param == KernelForm::kAvx2 ? "Avx2" : "Sse2";
}

}  // namespace balmot_test

#define BALMOT_INSTANTIATE_FOR_EACH_KERNEL_FORM(suite)                                    \
  INSTANTIATE_TEST_SUITE_P(Forms, suite,                                                  \
                           ::testing::Values(::balmot_test::KernelForm::kAvx2,            \
                                             ::balmot_test::KernelForm::kSse2),           \
                           ::balmot_test::kernelFormName)

#endif
