-- A misspelt class function, a global nothing registers and a runtime global overwritten.
local w = Widget:CreateWidget("hero")
print(w, findWidgets("hero"))
SAMPLE_ONE = 3
