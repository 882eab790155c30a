#pragma once
// kivo-fx render: one frame of an effect file drawn headless, as the player previews it.
namespace fx {

// argv after "render": EFFECT OUT.png [--size WxH] [--time SECONDS] [--textures DIR]...
int RenderCommand(int argc, char** argv);

}  // namespace fx
