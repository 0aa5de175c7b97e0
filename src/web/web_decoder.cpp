// The player's decoder in the browser: the module player's calls to libopenmpt's C interface,
// answered by handing the module and its settings to the page, whose audio worklet runs
// libopenmpt itself at the card's rate. The stand-in card takes silence here: in the browser
// the machine's sound is what the worklet plays, lined up with the pictures by the display.
#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <string>

#include "web/page.h"

struct openmpt_module {
  int render_interpolation = 0;
};

namespace {
openmpt_module the_module;
bool module_open = false;
}  // namespace

extern "C" {

void openmpt_log_func_silent(const char*, void*) {}

int openmpt_error_func_ignore(int, void*) { return OPENMPT_ERROR_FUNC_RESULT_NONE; }

openmpt_module* openmpt_module_create_from_memory2(const void* filedata, size_t filesize,
                                                   openmpt_log_func, void*, openmpt_error_func,
                                                   void*, int* error, const char**,
                                                   const openmpt_module_initial_ctl*) {
  if (filedata == nullptr || filesize == 0) {
    if (error != nullptr) *error = OPENMPT_ERROR_INVALID_ARGUMENT;
    return nullptr;
  }
  PageMusicModule(static_cast<const uint8_t*>(filedata), filesize);
  the_module = openmpt_module{};
  module_open = true;
  if (error != nullptr) *error = OPENMPT_ERROR_OK;
  return &the_module;
}

void openmpt_module_destroy(openmpt_module*) { module_open = false; }

int openmpt_module_ctl_set_text(openmpt_module*, const char* ctl, const char* value) {
  PageMusicControl(ctl, value, 't');
  return 1;
}

int openmpt_module_ctl_set_integer(openmpt_module*, const char* ctl, int64_t value) {
  PageMusicControl(ctl, std::to_string(value).c_str(), 'i');
  return 1;
}

int openmpt_module_ctl_set_boolean(openmpt_module*, const char* ctl, int value) {
  PageMusicControl(ctl, value ? "1" : "0", 'b');
  return 1;
}

// The player tunes the mixer tick by tick; the worklet, which mixes, does the same itself.
int openmpt_module_ctl_set_floatingpoint(openmpt_module*, const char*, double) { return 1; }

// The tempo the player lays its ticks out by; here the card takes silence whatever the tick,
// so the module's own opening tempo serves.
int32_t openmpt_module_get_current_tempo(openmpt_module*) { return 125; }

int openmpt_module_set_render_param(openmpt_module* mod, int param, int32_t value) {
  if (param == OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH) {
    mod->render_interpolation = value;
    PageMusicInterpolation(value);
  }
  return 1;
}

size_t openmpt_module_read_mono(openmpt_module*, int32_t, size_t count, int16_t* mono) {
  std::memset(mono, 0, count * sizeof(int16_t));
  return module_open ? count : 0;
}

size_t openmpt_module_read_interleaved_stereo(openmpt_module*, int32_t, size_t count,
                                              int16_t* interleaved_stereo) {
  std::memset(interleaved_stereo, 0, count * 2 * sizeof(int16_t));
  return module_open ? count : 0;
}

}  // extern "C"
