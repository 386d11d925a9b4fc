/* Recursion: naive Fibonacci, Ackermann, Towers of Hanoi, mutual recursion, a
 * recursive descent expression evaluator and a binary tree built and walked
 * recursively. results: [0] fib(20), [1] ack(2,3), [2] ack(3,3), [3] hanoi move
 * count, [4] hanoi move checksum, [5..6] even/odd results, [7..9] expression
 * values, [10] tree sum, [11] tree height, [12] in-order checksum, [13] calls
 * through a table of function pointers. */
#include "kit.h"

/* Each call below 2 branches into two more, so the call count grows exponentially with n; with
   fib(0)=0 and fib(1)=1, fib(20) is 6765. */
static uint32_t fib(uint32_t n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

/* ack(2,3) is 9 and ack(3,3) is 61. The inner call ack(m, n - 1) must finish before the outer
   call, so recursion depth grows with the result. */
static uint32_t ack(uint32_t m, uint32_t n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}

/* moves and move_sum start at zero and are never reset, so a second call to hanoi would add to the
   first call's totals. */
static uint32_t moves, move_sum;
static void hanoi(int n, int from, int to, int via) {
    if (n == 0) return;
    hanoi(n - 1, from, via, to);
    moves++;
    /* The sequence of (from, to) pairs is folded into the checksum in order, so it checks the
       order of moves as well as their count (1023 moves for 10 discs). */
    move_sum = move_sum * 7 + (uint32_t)(from * 3 + to);
    hanoi(n - 1, via, to, from);
}

/* The forward declaration lets the two functions call each other. is_even(101) ends at is_odd(0)
   and gives 0, and is_odd(77) ends at is_even(0) and gives 1. */
static int is_odd(uint32_t n);
static int is_even(uint32_t n) {
    return n == 0 ? 1 : is_odd(n - 1);
}
static int is_odd(uint32_t n) {
    return n == 0 ? 0 : is_even(n - 1);
}

/* expr := term (('+'|'-') term)*; term := factor (('*') factor)*;
 * factor := number | '(' expr ')' | '-' factor */
static const char *src;
/* src is a single shared cursor that every parser function advances. Precedence comes from the
   call nesting: expr calls term, and term calls factor. There is no whitespace skipping. */
static int32_t expr(void);
static int32_t factor(void) {
    if (*src == '(') {
        src++;
        int32_t v = expr();
        /* The closing parenthesis is skipped without being checked. */
        src++; /* ')' */
        return v;
    }
    if (*src == '-') {
        src++;
        /* Unary minus applies to one factor, which lets "*-7" parse as times minus seven. */
        return -factor();
    }
    /* If no digit follows, the result is 0 and src does not move. */
    int32_t v = 0;
    while (*src >= '0' && *src <= '9') v = v * 10 + (*src++ - '0');
    return v;
}
static int32_t term(void) {
    int32_t v = factor();
    while (*src == '*') {
        src++;
        v *= factor();
    }
    return v;
}
/* The loop makes + and - left-associative. For example, "1+2*3-(4-5)*6" gives 7 - (-6) = 13, and
   "-(12*12)+((3))*-7" gives -144 + -21 = -165. */
static int32_t expr(void) {
    int32_t v = term();
    while (*src == '+' || *src == '-') {
        char op = *src++;
        int32_t w = term();
        v = op == '+' ? v + w : v - w;
    }
    return v;
}
static int32_t eval(const char *s) {
    src = s;
    return expr();
}

struct node {
    int32_t key;
    struct node *left, *right;
};
/* Nodes come from this fixed pool, and used is the next free slot. The 64 inserts in main fill the
   pool exactly. */
static struct node pool[64];
static int used;

/* Keys equal to a node's key go to its right subtree. The return value is the subtree root, which
   callers store back into the parent link. */
static struct node *insert(struct node *t, int32_t key) {
    if (!t) {
        struct node *n = &pool[used++];
        n->key = key;
        n->left = n->right = 0;
        return n;
    }
    if (key < t->key)
        t->left = insert(t->left, key);
    else
        t->right = insert(t->right, key);
    return t;
}
static int32_t tree_sum(const struct node *t) {
    return t ? t->key + tree_sum(t->left) + tree_sum(t->right) : 0;
}
static int height(const struct node *t) {
    if (!t) return 0;
    int l = height(t->left), r = height(t->right);
    return 1 + (l > r ? l : r);
}
/* The walk is in-order, so the hash seeded with 17 folds the keys in ascending order. */
static uint32_t walk(const struct node *t, uint32_t h) {
    if (!t) return h;
    h = walk(t->left, h);
    h = h * 31 + (uint32_t)t->key;
    return walk(t->right, h);
}

/* Calls through a table of function pointers, one of them recursive through the
 * table itself. */
typedef uint32_t (*step_fn)(uint32_t, int);
static uint32_t step_add(uint32_t v, int d);
static uint32_t step_mul(uint32_t v, int d);
static uint32_t step_rec(uint32_t v, int d);
/* step_rec chooses its next step from this table by (v >> 7) % 3 and passes d - 1 on. A chain
   therefore ends when d reaches 0 or when step_add or step_mul is chosen, since those two ignore
   d. */
static step_fn const STEPS[3] = {step_add, step_mul, step_rec};
static uint32_t step_add(uint32_t v, int d) {
    (void)d;
    return v + 0x1234567;
}
static uint32_t step_mul(uint32_t v, int d) {
    (void)d;
    return v * 2654435761u;
}
static uint32_t step_rec(uint32_t v, int d) {
    return d <= 0 ? v ^ 0xA5A5A5A5u : STEPS[(v >> 7) % 3](v, d - 1) + (uint32_t)d;
}

KIT_MAIN(recursion) {
    results[0] = fib(20);
    results[1] = ack(2, 3);
    results[2] = ack(3, 3);
    hanoi(10, 1, 3, 2);
    results[3] = moves;
    results[4] = move_sum;
    results[5] = (uint32_t)is_even(101);
    results[6] = (uint32_t)is_odd(77);
    results[7] = (uint32_t)eval("1+2*3-(4-5)*6");
    results[8] = (uint32_t)eval("-(12*12)+((3))*-7");
    results[9] = (uint32_t)eval("2*2*2*2*2*2*2*2*2*2*2*2*2*2*2*2*2*2*2*2-1");
    struct node *root = 0;
    uint32_t x = 99;
    for (int i = 0; i < 64; i++) {
        x = x * 69069u + 1;
        /* x >> 20 lies in 0..4095, so the keys range over -2048..2047. */
        root = insert(root, (int32_t)(x >> 20) - 2048);
    }
    results[10] = (uint32_t)tree_sum(root);
    results[11] = (uint32_t)height(root);
    results[12] = walk(root, 17);
    uint32_t v = 7;
    /* i % 5 limits d to 0..4, so one step_rec chain makes at most four nested table calls. */
    for (int i = 0; i < 40; i++) v = STEPS[(uint32_t)i % 3](v, i % 5);
    results[13] = v;
}
