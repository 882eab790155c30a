# The animation schema for the full protobuf runtime: the same messages and field numbers,
# so the bytes are the same; only the lite option goes.
file(READ ${IN} text)
string(REGEX REPLACE "option optimize_for = LITE_RUNTIME;\n" "" text "${text}")
file(WRITE ${OUT} "${text}")
