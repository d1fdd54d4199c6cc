// SPDX-License-Identifier: MIT
// The sanitized recorder's one known leak, which is unicorn's, suppressed by
// its name; any other leak is reported. Debian's unicorn 2.0.1 allocates a
// 512-byte bitmap of a page's code in tb_invalidate_phys_page_fast when a run
// writes often into a page that holds translated code (the program's stack
// shares the image's page), and a run stopped by a fault leaves it unfreed.
// The hooks are LeakSanitizer's, named as it declares them.

#include <sanitizer/lsan_interface.h>

// NOLINTNEXTLINE(bugprone-reserved-identifier): LeakSanitizer's hook
extern "C" const char* __lsan_default_suppressions() {
  return "leak:tb_invalidate_phys_page_fast_x86_64\n";
}

// A refusal stays one line: the count of suppressed leaks is not printed.
// NOLINTNEXTLINE(bugprone-reserved-identifier): LeakSanitizer's hook
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
