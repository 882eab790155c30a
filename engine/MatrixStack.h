#pragma once
// The model-view stack and the projection matrix that drawing code reads. 4x4 matrices are
// column major, as GL expects them.
#include <vector>

#include <cstddef>
#include "engine/Geometry.h"

namespace engine {

class MatrixStack {
 public:
  static MatrixStack* current();

  void pushModelView();
  void popModelView();  // the bottom matrix is never popped
  void loadIdentity();  // the current model-view matrix
  void loadModelView(const float m[16]);
  void translate(float x, float y, float z);
  void scale(float x, float y, float z);
  void multiply(const AffineTransform& t);  // current = current * t
  void multiply(const float m[16]);

  void setProjectionOrtho(float left, float right, float bottom, float top, float near, float far);
  void setProjection(const float m[16]);

  const float* modelView() const { return m_vecModelView.back().m; }
  const float* projection() const { return m_projection.m; }
  void getMVP(float out[16]) const;  // projection * model-view
  size_t depth() const { return m_vecModelView.size(); }

  // Back to one identity model-view matrix and an identity projection.
  void reset();

  static void multiplyMatrices(const float a[16], const float b[16], float out[16]);  // a * b
  static void affineToMatrix(const AffineTransform& t, float out[16]);

 private:
  MatrixStack();
  struct Mat {
    float m[16];
  };
  std::vector<Mat> m_vecModelView;
  Mat m_projection;
};

}  // namespace engine
