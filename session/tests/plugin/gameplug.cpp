// Stands in for the game-engine plug-in: whatever it calls runs with this library on the stack.
extern "C" __attribute__((visibility("default"))) int gameplug_call(int (*function)(void*), void* context) {
    // Kept off a tail call so that this frame stays on the stack during the call.
    volatile int result = function(context);
    return result;
}
