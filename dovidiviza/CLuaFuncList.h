#pragma once
// An ordered list of script handler references (a window keeps one per event). Copies hold
// the same references; whichever list is cleared releases them.
#include <cstddef>
#include <vector>

namespace dovidiviza {

class CLuaFuncList {
 public:
  CLuaFuncList() = default;
  CLuaFuncList(const CLuaFuncList&) = default;
  CLuaFuncList& operator=(const CLuaFuncList&) = default;
  ~CLuaFuncList();

  void Register(int handler);
  // Erases the first equal entry without releasing it (the caller owns it again).
  bool Remove(int handler);
  // Releases every reference and empties the list.
  void Clear();
  // The caller pushed nArgs values: each handler, in order, gets copies of them. The values
  // are popped afterwards; the rest of the stack is left as it was. Returns the last
  // handler's result (0 for an empty list).
  int Call(int nArgs);

  bool empty() const { return m_vecHandlers.empty(); }
  size_t size() const { return m_vecHandlers.size(); }
  const std::vector<int>& handlers() const { return m_vecHandlers; }

 private:
  std::vector<int> m_vecHandlers;
};

}  // namespace dovidiviza
