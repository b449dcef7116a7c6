#ifndef BALMOT_TEST_FAILING_RESIZE_H
#define BALMOT_TEST_FAILING_RESIZE_H

namespace balmot_test {

// The stand-in cvResize of FailingResize.cpp: -1 never fails; N >= 0 lets N
// calls through and makes every later one throw.
extern int resizeCallsBeforeFailure;
extern int resizeCalls;  // calls made so far

}  // namespace balmot_test

#endif
