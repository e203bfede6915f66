#pragma once
// Line speeds without a termios constant (such as 14400), set through the
// kernel's termios2 interface. Kept apart because its header and <termios.h>
// cannot be included together.

namespace platform {

// Sets both directions of the open terminal fd to baud bit/s with BOTHER;
// 0 on success, else the errno of the failed request.
int SetCustomSerialSpeed(int fd, unsigned long baud);

// The output speed the terminal holds, read back through termios2; 0 when
// it cannot be read.
unsigned long ReadSerialSpeed(int fd);

}  // namespace platform
