/*
 * Maintains a stack of model-view matrices and one projection for drawing code. Callers push a
 * copy of the top, multiply transforms into it and pop it to get the previous matrix back; getMVP
 * combines the top with the projection. The stack holds at least one matrix, which every access to
 * the top relies on.
 */
#include "engine/MatrixStack.h"

#include <cstring>

namespace engine {

namespace {
void identity(float m[16]) {
  std::memset(m, 0, sizeof(float) * 16);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}
}  // namespace

MatrixStack* MatrixStack::current() {
  static MatrixStack* stack = new MatrixStack();
  return stack;
}

MatrixStack::MatrixStack() { reset(); }

void MatrixStack::reset() {
  m_vecModelView.assign(1, Mat{});
  identity(m_vecModelView.back().m);
  identity(m_projection.m);
}

void MatrixStack::pushModelView() { m_vecModelView.push_back(m_vecModelView.back()); }

void MatrixStack::popModelView() {
  if (m_vecModelView.size() > 1) m_vecModelView.pop_back();
}

void MatrixStack::loadIdentity() { identity(m_vecModelView.back().m); }

void MatrixStack::loadModelView(const float m[16]) {
  std::memcpy(m_vecModelView.back().m, m, sizeof(float) * 16);
}

void MatrixStack::multiplyMatrices(const float a[16], const float b[16], float out[16]) {
  // Built in a local array because multiply passes the current matrix as both input and output.
  float r[16];
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      // Column major: row r of column c is at index c * 4 + r.
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = s;
    }
  }
  std::memcpy(out, r, sizeof(r));
}

void MatrixStack::affineToMatrix(const AffineTransform& t, float out[16]) {
  identity(out);
  // The image of the x axis goes into column 0, that of the y axis into column 1, the translation
  // into column 3.
  out[0] = t.a;
  out[1] = t.b;
  out[4] = t.c;
  out[5] = t.d;
  out[12] = t.tx;
  out[13] = t.ty;
}

void MatrixStack::multiply(const float m[16]) {
  float* cur = m_vecModelView.back().m;
  multiplyMatrices(cur, m, cur);
}

void MatrixStack::multiply(const AffineTransform& t) {
  float m[16];
  affineToMatrix(t, m);
  multiply(m);
}

void MatrixStack::translate(float x, float y, float z) {
  float m[16];
  identity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
  // Multiplied on the right, so points are moved first and then go through the matrix that was
  // there before.
  multiply(m);
}

void MatrixStack::scale(float x, float y, float z) {
  float m[16];
  identity(m);
  m[0] = x;
  m[5] = y;
  m[10] = z;
  multiply(m);
}

void MatrixStack::setProjectionOrtho(float left, float right, float bottom, float top, float near,
                                     float far) {
  float* m = m_projection.m;
  identity(m);
  // An empty range would divide by zero; the projection is left as identity instead.
  if (right == left || top == bottom || far == near) return;
  // With left 0 and right 800, x is scaled by 0.0025 and shifted by -1, so 0 maps to -1 and 800 to
  // 1.
  m[0] = 2.0f / (right - left);
  m[5] = 2.0f / (top - bottom);
  m[10] = -2.0f / (far - near);
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = -(far + near) / (far - near);
}

void MatrixStack::setProjection(const float m[16]) { std::memcpy(m_projection.m, m, sizeof(float) * 16); }

void MatrixStack::getMVP(float out[16]) const { multiplyMatrices(m_projection.m, modelView(), out); }

}  // namespace engine
