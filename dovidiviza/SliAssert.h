#pragma once
// Checks of invariants that only a programming error can break. A failed check reports its
// fixed text and the caller carries on with its documented fallback; the report goes to
// standard error unless a hook is installed (tests install one to see the texts).

namespace sli {

using AssertHook = void (*)(const char* text);

// Installs hook (nullptr restores standard error); returns the previous hook.
AssertHook SetAssertHook(AssertHook hook);

// Reports text; returns false.
bool ReportCheckFailure(const char* text);

// Reports text when cond is false; returns cond. Inline: pool hot paths check on every call.
inline bool Check(bool cond, const char* text) { return cond ? true : ReportCheckFailure(text); }

}  // namespace sli

#define SLI_CHECK(cond) ::sli::Check(static_cast<bool>(cond), #cond)
