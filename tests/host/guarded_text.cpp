// SPDX-License-Identifier: MIT
#include "guarded_text.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

GuardedText::GuardedText(std::string_view characters)
    : page_size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
  if (characters.size() + 1 > page_size_) {
    std::abort();
  }
  void* memory =
      mmap(nullptr, 2 * page_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED ||
      mprotect(static_cast<unsigned char*>(memory) + page_size_, page_size_, PROT_NONE) != 0) {
    std::abort();
  }
  pages_ = static_cast<unsigned char*>(memory);
  unsigned char* start = pages_ + page_size_ - characters.size() - 1;
  std::memcpy(start, characters.data(), characters.size());
  start[characters.size()] = 0;
  text_ = start;
}

GuardedText::~GuardedText() {
  munmap(pages_, 2 * page_size_);
}
