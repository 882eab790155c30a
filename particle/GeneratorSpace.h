#pragma once
// Where a generator's particles are born: a point, a line, a rectangle, a circle or a path,
// optionally walked along over time and giving newborns a direction towards or away from
// a focus point.
#include <cstdint>

#include "particle/ListObject.h"
#include "particle/ValueObject.h"
#include "particle/util/InputStream.h"

class GeneratorBehaviour;
class Particle;
class ParticleSpace;

enum GeneratorSpaceKind {
  SPACE_POINT = 0,
  SPACE_LINE = 1,
  SPACE_RECT = 2,
  SPACE_CIRCLE = 3,
  SPACE_PATH = 4,
};

class GeneratorSpace {
 public:
  explicit GeneratorSpace(int kind);
  virtual ~GeneratorSpace() = default;

  // A new space of the kind byte, or null for an unknown kind.
  static GeneratorSpace* Create(int kind);

  // Reads the space record (base fields, then the kind's own). False on a format error.
  virtual bool LoadSpace(particle::InputStream& stream);
  // Builds the path and focus from the record. Path memory is charged to allowance when
  // given; false when the path would be larger than a track may be.
  virtual bool InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                                  particle::InputStream* allowance = nullptr) {
    return true;
  }
  // How many random draws InitParticle takes.
  int DrawsPerBirth() const;
  // Places a newborn particle and, by direction mode, aims it.
  void InitParticle(Particle& particle, ParticleSpace& space, float t) const;

  int m_nKind;
  Vector3f m_kOrigin;
  float m_fWeight;
  ListObject m_kPath;
  int16_t m_nTraversal;
  float m_fPeriod;
  float m_fPhase;
  bool m_bReverse;
  Vector3f m_kFocus;
  int16_t m_nDirectionMode;
  float m_fExtentX;
  float m_fExtentY;
};

class PointGeneratorSpace : public GeneratorSpace {
 public:
  PointGeneratorSpace() : GeneratorSpace(SPACE_POINT) {}
};

class LineGeneratorSpace : public GeneratorSpace {
 public:
  LineGeneratorSpace();
  bool LoadSpace(particle::InputStream& stream) override;
  bool InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                          particle::InputStream* allowance = nullptr) override;
  Vector3f m_kEnd;
};

class RectGeneratorSpace : public GeneratorSpace {
 public:
  RectGeneratorSpace();
  bool LoadSpace(particle::InputStream& stream) override;
  bool InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                          particle::InputStream* allowance = nullptr) override;
};

class CircleGeneratorSpace : public GeneratorSpace {
 public:
  CircleGeneratorSpace();
  bool LoadSpace(particle::InputStream& stream) override;
  bool InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                          particle::InputStream* allowance = nullptr) override;
};

class PathGeneratorSpace : public GeneratorSpace {
 public:
  PathGeneratorSpace() : GeneratorSpace(SPACE_PATH) {}
  bool LoadSpace(particle::InputStream& stream) override;
};
