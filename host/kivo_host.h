/* The C entry points a host application drives the runtime with. All calls are made on the
 * thread that owns the GL context. Positions are frame pixels, origin top-left. */
#ifndef KIVO_HOST_H
#define KIVO_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Native initialisation with the surface size: boots the application on the host's view
 * (host::setHostView; a headless view of that size when the host gave none), or the
 * built-in scene when there is no application to boot. A second call changes nothing.
 * Returns 0 on success. */
int kivo_host_init(int width, int height);
/* The surface changed size. */
void kivo_host_resize(int width, int height);
/* One frame: the director's main loop with this frame time in seconds. */
void kivo_host_frame(float dt);

void kivo_host_touch_began(int id, float x, float y);
void kivo_host_touch_moved(int id, float x, float y);
void kivo_host_touch_ended(int id, float x, float y);
void kivo_host_touch_cancelled(int id, float x, float y);

/* Return non-zero when a handler took the key. */
int kivo_host_key_back(void);
int kivo_host_key_menu(void);
void kivo_host_insert_text(const char* utf8);
void kivo_host_delete_backward(void);

/* Background and foreground. */
void kivo_host_pause(void);
void kivo_host_resume(void);
int kivo_host_is_paused(void);

/* The host made a new GL context current after the old one was lost (all its textures,
 * programs and buffers gone): the engine rebuilds everything it draws with. Call it as soon
 * as the new context is current, before the next frame. */
void kivo_host_context_recreated(void);

/* Told when the scripts show (1) or hide (0) the soft keyboard. */
typedef void (*kivo_keyboard_callback)(int shown, void* user);
void kivo_host_set_keyboard_callback(kivo_keyboard_callback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif
