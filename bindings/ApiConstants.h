/*
 * Integer constants in several numbering schemes, so how a value may be combined or compared
 * depends on its group. Window flags are single bits joined with bitwise or, and window kinds are
 * sums of those bits. Alignment codes pack two small numbers into one, and the remaining groups
 * count up by one and hold one choice at a time. The same number turns up in several groups: 49 is
 * both a window kind and an alignment.
 */
#pragma once
// Values of the script-visible constants. The binding registers each under its script name
// (the part after KIVO_API_); the prefix keeps them apart from the subsystems' own C++ names.

// rich text flags
constexpr int KIVO_API_TL_RICH_STRING_FLAG_AUTO_WRAP = 0;
// Consecutive numbers, not bits: AUTO_WRAP is 0, so a test with & cannot find it; compare with ==.
constexpr int KIVO_API_TL_RICH_STRING_FLAG_ONE_LINE = 1;
constexpr int KIVO_API_TL_RICH_STRING_FLAG_ONE_LINE_DOTDOTDOT = 2;

// window flags (bits)
constexpr int KIVO_API_TL_WINDOW_FLAG_ENABLE = 1;
constexpr int KIVO_API_TL_WINDOW_FLAG_PRESSED = 2;
constexpr int KIVO_API_TL_WINDOW_FLAG_DBLCLKED = 4;
constexpr int KIVO_API_TL_WINDOW_FLAG_DROP_DRAG = 8;
constexpr int KIVO_API_TL_WINDOW_FLAG_TOUCH_OFF_DROP_DRAG = 16;
constexpr int KIVO_API_TL_WINDOW_FLAG_RECEIVE_DROP_DRAG = 32;
constexpr int KIVO_API_TL_WINDOW_FLAG_SCROLL = 64;
constexpr int KIVO_API_TL_WINDOW_FLAG_INPUT = 128;
constexpr int KIVO_API_TL_WINDOW_FLAG_CLIP = 256;
constexpr int KIVO_API_TL_WINDOW_FLAG_CONTAINER = 512;

// window kinds (flag combinations)
constexpr int KIVO_API_TL_WINDOW_UNIVARSAL = 1;
// 512 + 1: CONTAINER and ENABLE.
constexpr int KIVO_API_TL_WINDOW_CONTAINER = 513;
// 512 + 64 + 1: a container with SCROLL added, so a test for the CONTAINER bit holds for it too.
constexpr int KIVO_API_TL_WINDOW_SCROLL = 577;
// 256 + 128 + 1: CLIP, INPUT and ENABLE, without the CONTAINER bit.
constexpr int KIVO_API_TL_WINDOW_INPUT = 385;
// 32 + 16 + 1: RECEIVE_DROP_DRAG, TOUCH_OFF_DROP_DRAG and ENABLE; the separate DROP_DRAG bit (8)
// is not part of it.
constexpr int KIVO_API_TL_WINDOW_DRAG_DROP = 49;

// window events
constexpr int KIVO_API_TL_EVENT_BUTTON_DOWN = 0;
constexpr int KIVO_API_TL_EVENT_BUTTON_UP = 1;
constexpr int KIVO_API_TL_EVENT_BUTTON_DBLCLK = 2;
constexpr int KIVO_API_TL_EVENT_MOUSE_MOVE = 3;
constexpr int KIVO_API_TL_EVENT_BUTTON_CLICK = 4;
constexpr int KIVO_API_TL_EVENT_BUTTON_RELEASE = 5;
constexpr int KIVO_API_TL_EVENT_LOST_FOCUS = 6;
constexpr int KIVO_API_TL_EVENT_ADJUST_LAYOUT = 7;
constexpr int KIVO_API_TL_EVENT_DROP_DRAG_START = 8;
constexpr int KIVO_API_TL_EVENT_DROP_DRAG_RECEIVE = 9;
constexpr int KIVO_API_TL_EVENT_DROP_DRAG_END = 10;
constexpr int KIVO_API_TL_EVENT_DROP_DRAG_CANCEL = 11;
constexpr int KIVO_API_TL_EVENT_SCROLL_CALCULATE_SCROLL_MAX_LENGTH = 12;
constexpr int KIVO_API_TL_EVENT_SCROLL_ON_SCROLL = 13;
constexpr int KIVO_API_TL_EVENT_SCROLL_NEED_ELEMENT = 14;
constexpr int KIVO_API_TL_EVENT_ACTION = 15;
constexpr int KIVO_API_TL_EVENT_ENCHANGED = 16;
constexpr int KIVO_API_TL_EVENT_LONG_PRESS = 17;
constexpr int KIVO_API_TL_EVENT_DESTORY = 18;

// event results
constexpr int KIVO_API_TL_EVENT_RESULT_NOT_SET_EVENT = -1;
// Failures are 0 here and 3 and 5 further down, so a result cannot be tested as true or false;
// NOT_SET_EVENT, at -1, would count as true.
constexpr int KIVO_API_TL_EVENT_RESULT_DROP_DRAG_START_FAILED = 0;
constexpr int KIVO_API_TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED = 1;
constexpr int KIVO_API_TL_EVENT_RESULT_DROP_DRAG_CANCEL = 2;
constexpr int KIVO_API_TL_EVENT_RESULT_DROP_DRAG_RECEIVE_FAILED = 3;
constexpr int KIVO_API_TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED = 4;
constexpr int KIVO_API_TL_EVENT_RESULT_EXEC_LUA_FAILED = 5;
constexpr int KIVO_API_TL_EVENT_RESULT_BUBLE_UP = 6;
constexpr int KIVO_API_TL_EVENT_RESULT_DEFAULT_PROCESS = 7;

// scroll types
constexpr int KIVO_API_TL_SCROLL_TYPE_NONE = 0;
constexpr int KIVO_API_TL_SCROLL_TYPE_LEFT_RIGHT = 1;
constexpr int KIVO_API_TL_SCROLL_TYPE_UP_DOWN = 2;
constexpr int KIVO_API_TL_SCROLL_TYPE_FREE = 3;

// button locations
constexpr int KIVO_API_TL_BUTTON_LOCATION_NONE = 0;
constexpr int KIVO_API_TL_BUTTON_LOCATION_LEFT = 1;
constexpr int KIVO_API_TL_BUTTON_LOCATION_RIGHT = 2;
constexpr int KIVO_API_TL_BUTTON_LOCATION_TOP = 3;
constexpr int KIVO_API_TL_BUTTON_LOCATION_BOTTOM = 4;

// input text models
constexpr int KIVO_API_TL_INPUT_TEXT_MODEL_NORMAL = 0;
constexpr int KIVO_API_TL_INPUT_TEXT_MODEL_NUMBER = 1;
constexpr int KIVO_API_TL_INPUT_TEXT_MODEL_ENGLISH = 2;
constexpr int KIVO_API_TL_INPUT_TEXT_MODEL_PASSWORD = 3;
constexpr int KIVO_API_TL_INPUT_TEXT_MODEL_ENGLISHNUMBER = 4;

// window action types
constexpr int KIVO_API_TL_ACTION_TYPE_NONE = 0;
constexpr int KIVO_API_TL_ACTION_TYPE_FADE_IN = 1;
constexpr int KIVO_API_TL_ACTION_TYPE_FADE_OUT = 2;
constexpr int KIVO_API_TL_ACTION_TYPE_BLINK = 3;

// text alignment: a horizontal code (1 left, 2 right, 3 centre) plus 16 times a vertical one
// (1 top, 2 bottom, 3 centre); registered in the image class table
constexpr int KIVO_API_kAlignCenter = 51;
// 3 + 16 * 1: centred across, at the top.
constexpr int KIVO_API_kAlignTop = 19;
constexpr int KIVO_API_kAlignTopRight = 18;
constexpr int KIVO_API_kAlignRight = 50;
constexpr int KIVO_API_kAlignBottomRight = 34;
constexpr int KIVO_API_kAlignBottom = 35;
constexpr int KIVO_API_kAlignBottomLeft = 33;
// 1 + 16 * 3: at the left, centred vertically. To unpack, 49 & 15 gives 1 and 49 >> 4 gives 3.
constexpr int KIVO_API_kAlignLeft = 49;
constexpr int KIVO_API_kAlignTopLeft = 17;
