// Pauses twice with checkPoint, then echoes what is left of standard input
// after a marker, so a test can see how much each pause took.

#include <cstdio>

#include "BALMOT/BALMOTMisc/BALMOTMisc.h"

int main() {
  checkPoint(2.5f);
  checkPoint(3.0f);
  std::printf("|rest:");
  for (int c = std::getchar(); c != EOF; c = std::getchar()) std::putchar(c);
  return 0;
}
