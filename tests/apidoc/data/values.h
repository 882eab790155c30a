/*
 * Defines three small integers, two typed constants and one macro.
 */
#pragma once
constexpr int SAMPLE_WIDGET_LIMIT = 12;
constexpr int SAMPLE_ONE = 1;
#define SAMPLE_TWO 2
