#pragma once
// The per-step walk over a particle space's live particles when its behaviour reads only plain
// tables (no random spread) and its forces are a constant force and air friction in either
// order, one of them or none: the common effect. Particles are taken a block at a time, their
// moving fields copied into short arrays; each active list is then looked up for the whole
// block in one loop (its rule picked once, not per particle), the forces and the integration
// run as straight loops over those arrays, and the results are written back. Every particle
// ends exactly as in the one-particle-at-a-time walk: the same operations on the same floats
// in the same order, only interleaved across particles.
#include <cstddef>

class AirFriction;
class GenericForce;
class Particle;
class ParticleBehaviour;

namespace particle_step {

// Whether Step runs the block arithmetic eight lanes at a time (processors with AVX2, found at
// run time) rather than four; the results are the same bit for bit. Tests turn the wide form
// off to check the four-lane one on such processors too.
bool EightLanes();
void AllowEightLanes(bool allow);

// Whether Step can run this behaviour (null: no behaviour): no active list draws random numbers.
bool Handles(const ParticleBehaviour* behaviour);

// One step of the n particles of ps: behaviour lists, then the forces (force before friction
// when forceFirst), then the integration. With removeDead, the particles whose life fell
// below 0 go back to the pool in order and the survivors close up at the front of ps, keeping
// their order; returns how many are left.
size_t Step(Particle** ps, size_t n, const ParticleBehaviour* behaviour, const GenericForce* force,
            const AirFriction* friction, bool forceFirst, bool removeDead, float dt);

}  // namespace particle_step
