// Bindings from the settings file, the pressed mask of each player from the
// keyboard state and from gamepads (SDL's virtual joysticks), hot-plug order.
#include "frontend/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config.h"

namespace {

// Saturn pad bits by input, written down from the pad layout.
constexpr uint16_t UP = 0x1000, DOWN = 0x2000, LEFT = 0x4000, RIGHT = 0x8000, A = 0x0400,
                   B = 0x0100, C = 0x0200, X = 0x0040, Y = 0x0020, Z = 0x0010, L = 0x0008,
                   R = 0x0080, START = 0x0800;

// Starts from config_init and sets only the given pairs. An empty list leaves every binding to
// input_init's defaults.
config settings(std::initializer_list<std::pair<const char *, const char *>> kv) {
    config c;
    config_init(&c);
    for (const auto &[k, v] : kv) config_set(&c, k, v);
    return c;
}

// One byte per SDL scancode, set to 1 for each held key, in the form input_read_keys takes with
// its length.
std::vector<uint8_t> keys_down(std::initializer_list<int> codes) {
    std::vector<uint8_t> k(SDL_NUM_SCANCODES);
    for (int c : codes) k[size_t(c)] = 1;
    return k;
}

// Reads player index 0 with the given keys held.
uint16_t read_keys(const input_state &s, std::initializer_list<int> codes) {
    auto k = keys_down(codes);
    return input_read_keys(&s, 0, k.data(), int(k.size()));
}

TEST(input, default_keys_press_the_saturn_bits) {
    config c = settings({});
    input_state s;
    input_init(&s, &c);
    struct {
        int key;
        uint16_t bit;
    } table[] = {
        {SDL_SCANCODE_W, UP},    {SDL_SCANCODE_S, DOWN}, {SDL_SCANCODE_A, LEFT},
        {SDL_SCANCODE_D, RIGHT}, {SDL_SCANCODE_H, A},    {SDL_SCANCODE_J, B},
        {SDL_SCANCODE_K, C},     {SDL_SCANCODE_Y, X},    {SDL_SCANCODE_U, Y},
        {SDL_SCANCODE_I, Z},     {SDL_SCANCODE_6, L},    {SDL_SCANCODE_8, R},
        {SDL_SCANCODE_RETURN, START},
    };
    for (const auto &t : table) EXPECT_EQ(t.bit, read_keys(s, {t.key})) << t.key;
    EXPECT_EQ(UP | A | START, read_keys(s, {SDL_SCANCODE_W, SDL_SCANCODE_H, SDL_SCANCODE_RETURN}));
    // Z has no default binding, so holding it presses nothing.
    EXPECT_EQ(0, read_keys(s, {SDL_SCANCODE_Z}));
    auto k = keys_down({SDL_SCANCODE_W});
    // The same held W pressed UP for index 0 above; index 1 gets nothing from the keyboard.
    EXPECT_EQ(0, input_read_keys(&s, 1, k.data(), int(k.size()))) << "the keyboard is player 1's";
}

TEST(input, settings_bindings) {
    // The older defaults, stored word for word, give today's defaults.
    config legacy = settings({{"key_up", "Up"},   {"key_down", "Down"}, {"key_left", "Left"},
                              {"key_right", "Right"}, {"key_a", "z"},   {"key_b", "X"},
                              {"key_c", "C"},     {"key_x", "A"},       {"key_y", "S"},
                              {"key_z", "D"},     {"key_l", "Q"},       {"key_r", "E"},
                              {"key_start", "Return"}, {"pad_z", "leftshoulder"},
                              {"pad_l", "+lefttrigger"}, {"pad_r", "+righttrigger"}});
    input_state s;
    input_init(&s, &legacy);
    // INPUT_BINDINGS gives each input's name, default key and default pad name. s.keys and s.pads
    // are indexed the same way.
    for (int i = 0; i < INPUT_COUNT; i++) {
        EXPECT_EQ(INPUT_BINDINGS[i].key, s.keys[i]) << INPUT_BINDINGS[i].name;
        EXPECT_EQ(input_pad_code_parse(INPUT_BINDINGS[i].pad), s.pads[i]) << INPUT_BINDINGS[i].name;
    }
    // key_up was stored as "Up", yet the up binding is W. A stored old default is therefore
    // replaced by today's default instead of being parsed.
    EXPECT_EQ(SDL_SCANCODE_W, s.keys[0]);

    // One own value: that one is used, the others keep their defaults.
    config one = settings({{"key_a", "Space"}, {"key_b", "NoSuchKey"}});
    // The indices follow the default table's order: 0 Up, 4 A, 5 B, and later 9 Z, 10 L.
    input_init(&s, &one);
    EXPECT_EQ(SDL_SCANCODE_SPACE, s.keys[4]);
    EXPECT_EQ(SDL_SCANCODE_J, s.keys[5]) << "an unknown name keeps the default";
    EXPECT_EQ(SDL_SCANCODE_W, s.keys[0]);

    // A "+" or "-" before an axis name binds that half of the axis. The unparsable "nonsense"
    // leaves A on its default button.
    config pads = settings({{"pad_z", "+righttrigger"}, {"pad_l", "-lefty"}, {"pad_a", "nonsense"}});
    input_init(&s, &pads);
    EXPECT_EQ(INPUT_AXIS_POS + SDL_CONTROLLER_AXIS_TRIGGERRIGHT, s.pads[9]);
    EXPECT_EQ(INPUT_AXIS_NEG + SDL_CONTROLLER_AXIS_LEFTY, s.pads[10]);
    EXPECT_EQ(SDL_CONTROLLER_BUTTON_A, s.pads[4]);
}

TEST(input, storing_writes_only_what_differs_from_the_defaults) {
    config c = settings({{"key_a", "Space"}, {"other", "kept"}});
    input_state s;
    input_init(&s, &c);
    // input_defaults undoes the key_a that input_init read. The store then removes key_a from the
    // config and keeps only the unrelated "other", as the count of 1 shows.
    input_defaults(&s);
    input_store(&s, &c);
    EXPECT_EQ(1, c.count) << "unchanged bindings leave no key_ or pad_ keys";
    EXPECT_STREQ("kept", config_get(&c, "other", ""));

    s.keys[4] = SDL_SCANCODE_SPACE;
    s.pads[10] = INPUT_AXIS_NEG + SDL_CONTROLLER_AXIS_LEFTY;
    input_store(&s, &c);
    // Stores use names, not numbers: the scancode name "Space" and the pad code name "-lefty".
    // input_init parses both back to the same codes.
    EXPECT_STREQ("Space", config_get(&c, "key_a", ""));
    EXPECT_STREQ("-lefty", config_get(&c, "pad_l", ""));
    input_state back;
    input_init(&back, &c);
    EXPECT_EQ(SDL_SCANCODE_SPACE, back.keys[4]);
    EXPECT_EQ(s.pads[10], back.pads[10]);
}

TEST(input, pad_code_names) {
    struct {
        int code;
        const char *name;
    } table[] = {
        {SDL_CONTROLLER_BUTTON_A, "a"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "rightshoulder"},
        {INPUT_AXIS_POS + SDL_CONTROLLER_AXIS_TRIGGERLEFT, "+lefttrigger"},
        {INPUT_AXIS_NEG + SDL_CONTROLLER_AXIS_LEFTY, "-lefty"},
        {INPUT_AXIS_POS + 60, "+?"},
        {99, "?"},
    };
    for (const auto &t : table) {
        char buf[32];
        // Buttons are named as in "dpup" or "rightshoulder", axes with + or - before the axis
        // name. An axis past the known ones gives "+?" and an unknown code gives "?".
        input_pad_code_name(t.code, buf, sizeof buf);
        EXPECT_STREQ(t.name, buf) << t.code;
        // Only real names are parsed back, since a name ending in "?" stands for no code.
        if (t.name[strlen(t.name) - 1] != '?') {
            EXPECT_EQ(t.code, input_pad_code_parse(t.name));
        }
    }
}

// input_pad_code turns a gamepad event into a binding code. A button press gives the button, axis
// motion gives a signed axis code once past its threshold, and every other event gives -1.
TEST(input, rebinding_codes_from_gamepad_events) {
    auto axis = [](int a, int v) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = uint8_t(a);
        e.caxis.value = int16_t(v);
        return input_pad_code(&e);
    };
    SDL_Event b{};
    b.type = SDL_CONTROLLERBUTTONDOWN;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_X;
    EXPECT_EQ(SDL_CONTROLLER_BUTTON_X, input_pad_code(&b));
    EXPECT_EQ(-1, axis(SDL_CONTROLLER_AXIS_LEFTX, 20000)) << "sticks need more than 24000";
    EXPECT_EQ(INPUT_AXIS_POS + SDL_CONTROLLER_AXIS_LEFTX, axis(SDL_CONTROLLER_AXIS_LEFTX, 25000));
    EXPECT_EQ(INPUT_AXIS_NEG + SDL_CONTROLLER_AXIS_RIGHTY, axis(SDL_CONTROLLER_AXIS_RIGHTY, -25000));
    // The trigger threshold is strictly above 16000: 16001 counts and 16000 does not. Stick motion
    // must pass 24000 in either direction, as 25000 and -25000 show.
    EXPECT_EQ(INPUT_AXIS_POS + SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
              axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16001));
    EXPECT_EQ(-1, axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16000));
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    EXPECT_EQ(-1, input_pad_code(&k));
}

// Gamepads through SDL's virtual joysticks, which SDL maps as standard gamepads.
class input_pads : public testing::Test {
  protected:
    // Initialises SDL for each test with the game-controller subsystem, so virtual joysticks are
    // mapped as gamepads. The input state starts on default bindings.
    void SetUp() override {
        ASSERT_EQ(0, SDL_Init(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        config c = settings({});
        input_init(&s, &c);
    }
    // input_close runs first, then the test's own joystick handles are closed. Virtual devices are
    // detached from the last index down, so detaching one does not shift an index still to be
    // visited, and SDL_Quit comes last.
    void TearDown() override {
        input_close(&s);
        for (SDL_Joystick *j : sticks) SDL_JoystickClose(j);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--) SDL_JoystickDetachVirtual(i);
        SDL_Quit();
    }
    // Attaches a virtual gamepad and reports it as connected; returns its joystick.
    SDL_Joystick *plug() {
        // The virtual gamepad has every controller axis and button and no hats. input_pad_added
        // gets the device index, while unplug passes the instance id, as SDL's added and removed
        // events do.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                              SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(nullptr, j) << SDL_GetError();
        sticks.push_back(j);
        input_pad_added(&s, index);
        return j;
    }
    void unplug(SDL_Joystick *j) {
        input_pad_removed(&s, SDL_JoystickInstanceID(j));
    }
    // Virtual joystick changes reach the game controller API only after SDL_GameControllerUpdate.
    static void update() { SDL_GameControllerUpdate(); }
    // Triggers report 0..32767 as gamepads; the joystick below them spans the full
    // range, which SDL halves.
    void trigger(SDL_Joystick *j, int axis, int value) {
        // For example, 16100 becomes 16100*2 - 32768 = -568 raw, which SDL maps back to about
        // 16100. The check allows 2 for rounding.
        SDL_JoystickSetVirtualAxis(j, axis, int16_t(value * 2 - 32768));
        update();
        EXPECT_NEAR(value, SDL_GameControllerGetAxis(s.gamepads[0], SDL_GameControllerAxis(axis)), 2);
    }

    input_state s;
    std::vector<SDL_Joystick *> sticks;
};

TEST_F(input_pads, buttons_axes_and_the_left_stick_press_bits) {
    SDL_Joystick *j = plug();
    ASSERT_EQ(1, s.count);
    // A null key array of length 0 leaves only the gamepads, and none of their inputs is pressed
    // yet.
    EXPECT_EQ(0, input_read_keys(&s, 0, nullptr, 0));
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    trigger(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16100); // Z
    // A stick at 20000 presses its direction for play, although 20000 is too little for
    // input_pad_code when rebinding.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -20000);       // Left
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 20000);        // Down
    update();
    EXPECT_EQ(A | START | Z | LEFT | DOWN, input_read_keys(&s, 0, nullptr, 0));
    // At 15900 the trigger is back under 16000, so Z is released.
    trigger(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 15900);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 0);
    update();
    EXPECT_EQ(A, input_read_keys(&s, 0, nullptr, 0)) << "the trigger is below 16000 again";
    auto k = keys_down({SDL_SCANCODE_W});
    EXPECT_EQ(A | UP, input_read_keys(&s, 0, k.data(), int(k.size())))
        << "player 1 is the keyboard and the first gamepad together";
    EXPECT_EQ(0, input_read_keys(&s, 1, k.data(), int(k.size())));
}

// Three gamepads give three players, because the keyboard and the first gamepad share player 1. A
// player_limit of 2 caps the count.
TEST_F(input_pads, players_follow_the_gamepads_and_the_limit) {
    EXPECT_EQ(1, input_players(&s)) << "the keyboard alone is one player";
    SDL_Joystick *first = plug();
    SDL_Joystick *second = plug();
    plug();
    EXPECT_EQ(3, input_players(&s));
    s.player_limit = 2;
    EXPECT_EQ(2, input_players(&s));
    s.player_limit = 0;

    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, 1);
    update();
    EXPECT_EQ(B, input_read_keys(&s, 1, nullptr, 0));
    // Removing the first gamepad moves every later one up by a player.
    unplug(first);
    EXPECT_EQ(2, s.count);
    EXPECT_EQ(B, input_read_keys(&s, 0, nullptr, 0)) << "the second gamepad is now player 1's";
    EXPECT_EQ(0, input_read_keys(&s, 2, nullptr, 0)) << "no gamepad for player 3 any more";
    // An instance id the state no longer holds is ignored.
    unplug(first); // already gone: nothing happens
    EXPECT_EQ(2, s.count);
}

TEST_F(input_pads, the_same_gamepad_is_added_once_and_at_most_twelve) {
    plug();
    // Device index 0 is the gamepad already held, so it is not added a second time.
    input_pad_added(&s, 0);
    EXPECT_EQ(1, s.count);
    // The twelve further plugs stop at 12 gamepads and 12 players. The plugs past the cap are not
    // added.
    for (int i = 0; i < 12; i++) plug();
    EXPECT_EQ(12, s.count);
    EXPECT_EQ(12, input_players(&s));
}

} // namespace
