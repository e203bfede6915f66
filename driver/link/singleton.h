#pragma once
// One process-wide object of T, made on first use and never destroyed.
//
// Creation is thread-safe and happens once. When T's constructor throws, the
// exception reaches the caller and nothing is kept: the next use tries again
// (a function-local static is only marked done when its initialiser returns).
// The object is left alive at exit on purpose, so threads still running in
// the library after static destruction never meet a destroyed object.
template <typename T>
class Singleton {
 public:
  static T& instance() {
    static T* object = new T();
    return *object;
  }

  Singleton() = delete;
};
