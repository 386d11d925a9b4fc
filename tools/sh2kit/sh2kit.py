#!/usr/bin/env python3
"""Builds SH-2 test programs into flat binaries with a symbol list.

    sh2kit.py build --name NAME --out DIR [--base ADDR] [--stack ADDR] SOURCE...

    sh2kit.py rewrite FILE.s

Sources are SH-2 assembly (.s, .S) or C (.c). C goes through the SH-4 cross
compiler (the only SuperH C compiler at hand) with flags that keep it to SH-2
instructions where it can; the dynamic shifts it still emits (SHLD, SHAD) are
rewritten into SH-2 code, and every file is then assembled with --isa=sh2, so
anything else beyond the SH-2 fails the build. The kit's entry stub, division
helpers and small C library are always linked in, the stub first, so a program
starts at its load address.

Outputs in DIR: NAME.elf, NAME.bin (the image from the load address on, .bss
included as zeros), NAME.sym ("%08X name" per symbol, sorted by address),
with --linux-elf also NAME.linux.elf, and for inspection the intermediate files
in NAME.work/. `rewrite` prints the rewritten form of one compiler output.
"""
import argparse
import os
import re
import subprocess
import sys

KIT_DIR = os.path.dirname(os.path.abspath(__file__))
RUNTIME_ASM = ["rt/crt0.s", "rt/divide.s"]
RUNTIME_C = ["rt/runtime.c"]

TOOLS = {
    "cc": os.environ.get("SH2KIT_CC", "sh4-linux-gnu-gcc"),
    "as": os.environ.get("SH2KIT_AS", "sh-elf-as"),
    "ld": os.environ.get("SH2KIT_LD", "sh-elf-ld"),
    "objcopy": os.environ.get("SH2KIT_OBJCOPY", "sh-elf-objcopy"),
    "nm": os.environ.get("SH2KIT_NM", "sh-elf-nm"),
}

# -m4-nofpu: the SH-4 without floating point is the closest this compiler gets to
# the SH-2. -mdiv=call-div1: 32-bit division through __sdivsi3/__udivsi3 with
# the SH-1 calling convention (the kit's divide.s) instead of SH-4 table code.
# -O1 -fno-move-loop-invariants: at -O2 (and with loop-invariant motion at -O1)
# this compiler's SH back end reuses the T bit across blocks where another
# instruction has changed it in between (a loop's zero-trip test taking T from
# the DT of the loop before), so the kit's programs came out wrong when run on a
# user-mode SH-4 emulator; these flags give programs that run as their C says.
CFLAGS = [
    "-m4-nofpu", "-mb", "-O1", "-fno-move-loop-invariants", "-ffreestanding",
    "-fno-pic", "-fno-pie", "-mdiv=call-div1", "-fno-common",
    "-fno-asynchronous-unwind-tables", "-fno-stack-protector", "-Wall", "-Wextra",
    "-DKIT_SH2=1",
]
# For experiments with the compiler's flags (check the results under qemu-sh4eb).
CFLAGS += os.environ.get("SH2KIT_EXTRA_CFLAGS", "").split()
RUNTIME_CFLAGS = ["-fno-builtin", "-fno-tree-loop-distribute-patterns"]

DELAYED = {"rts", "rte", "bra", "bsr", "jmp", "jsr", "braf", "bsrf",
           "bt/s", "bf/s", "bt.s", "bf.s"}
INSN_RE = re.compile(r"^(\s+)([a-z][a-z0-9./]*)(?:\s+(.*?))?\s*(?:!.*)?$")
REG_RE = re.compile(r"^r([0-9]|1[0-5])$")


class KitError(Exception):
    pass


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        raise KitError("%s failed:\n%s" % (" ".join(cmd), p.stdout))
    return p.stdout


# Replacements longer than this many instructions go out of line, so that code
# does not grow enough to push the compiler's literal pools out of reach.
INLINE_LIMIT = 1


def out_of_line(body, n):
    """Moves instructions behind the function: the site branches there and the
    code branches back."""
    go, back = ".Lkit_shift_%d" % n, ".Lkit_shift_%d_back" % n
    site = ["\tbra\t%s" % go, "\tnop", back + ":"]
    return site, [go + ":"] + body[:-1] + ["\tbra\t%s" % back, body[-1]]


def shift_out_of_line(mnem, rm, rn, n):
    """`shld/shad rm,rn` with a count known only at run time becomes a branch to
    a loop placed after the function, which branches back: two instructions at
    the site (so the compiler's literal pools stay in reach) and nothing but Rn
    changed, T included. Count >= 0 shifts left by count & 31; count < 0 shifts
    right by 32 - (count & 31), logically for SHLD, arithmetically for SHAD."""
    free = [r for r in ("r1", "r2", "r3", "r0") if r not in (rm, rn)]
    cnt, tsave = free[0], free[1]
    right = "shlr" if mnem == "shld" else "shar"
    go, back = ".Lkit_shift_%d" % n, ".Lkit_shift_%d_back" % n
    site = ["\tbra\t%s" % go, "\tnop", back + ":"]
    body = [
        go + ":",
        "\tmov.l\t%s,@-r15" % cnt,
        "\tmov.l\t%s,@-r15" % tsave,
        "\tmovt\t%s" % tsave,
        "\tmov\t#31,%s" % cnt,
        "\tand\t%s,%s" % (rm, cnt),
        "\tcmp/pz\t%s" % rm,
        "\tbf\t%s_r" % go,
        "\ttst\t%s,%s" % (cnt, cnt),
        "\tbt\t%s_done" % go,
        "%s_l:" % go,
        "\tshll\t%s" % rn,
        "\tdt\t%s" % cnt,
        "\tbf\t%s_l" % go,
        "\tbra\t%s_done" % go,
        "\tnop",
        "%s_r:" % go,
        "\tneg\t%s,%s" % (cnt, cnt),
        "\tadd\t#32,%s" % cnt,
        "%s_rl:" % go,
        "\t%s\t%s" % (right, rn),
        "\tdt\t%s" % cnt,
        "\tbf\t%s_rl" % go,
        "%s_done:" % go,
        "\tshlr\t%s" % tsave,
        "\tmov.l\t@r15+,%s" % tsave,
        "\tbra\t%s" % back,
        "\tmov.l\t@r15+,%s" % cnt,
    ]
    return site, body


def parse_insn(line):
    """(mnemonic, operand list) of an instruction line, or None."""
    if not line or not line[0].isspace():
        return None
    m = INSN_RE.match(line)
    if not m or m.group(2).startswith("."):
        return None
    ops = [o.strip() for o in m.group(3).split(",")] if m.group(3) else []
    return m.group(2), ops


def is_label(line):
    return bool(line) and not line[0].isspace() and line.rstrip().endswith(":")


NO_GPR_WRITE = {"cmp/eq", "cmp/hs", "cmp/ge", "cmp/hi", "cmp/gt", "cmp/pz", "cmp/pl",
                "cmp/str", "tst", "div0s", "mul.l", "muls.w", "mulu.w", "muls", "mulu",
                "dmuls.l", "dmulu.l", "tas.b", "tst.b", "and.b", "or.b", "xor.b",
                "jmp", "braf", "bra", "bt", "bf", "bt/s", "bf/s", "bt.s", "bf.s",
                "rts", "rte", "nop", "ldc", "lds", "trapa", "clrt", "sett", "clrmac",
                "div0u", "sleep"}
CALLS = {"jsr", "bsr", "bsrf"}
SCRATCH_AT_CALL = ["r%d" % i for i in range(8)]


def written_regs(mnem, ops):
    """General registers an instruction changes (a call: all the scratch ones)."""
    if mnem in CALLS:
        return set(SCRATCH_AT_CALL)
    out = set()
    for o in ops:
        m = re.match(r"^@(?:-(r\d+)|(r\d+)\+)$", o)
        if m:
            out.add(m.group(1) or m.group(2))
    if mnem not in NO_GPR_WRITE and ops and REG_RE.match(ops[-1]):
        out.add(ops[-1])
    return out


COND_NOW = {"bt", "bf"}
COND_DELAYED = {"bt/s", "bf/s", "bt.s", "bf.s"}
NO_FALLTHROUGH = {"bra", "jmp", "rts", "rte", "braf"}
NAC = "nac"  # a register whose value is not one known constant


def known_constants(lines):
    """Constant propagation over one function's lines: for each instruction line,
    the registers that hold one known constant whenever it is reached. Labels that
    anything but a direct branch refers to (jump tables) start with nothing known;
    a call makes r0 to r7 unknown after its delay slot."""
    insns = {}
    label_at = {}
    order = []
    pending = []
    for i, line in enumerate(lines):
        if is_label(line):
            pending.append(line.strip()[:-1])
            continue
        insn = parse_insn(line)
        if insn:
            for name in pending:
                label_at[name] = i
            pending = []
            insns[i] = insn
            order.append(i)
    unsafe_entries = set(order[:1])
    for i, line in enumerate(lines):
        if is_label(line):
            continue
        insn = insns.get(i)
        if insn and insn[0] in COND_NOW | COND_DELAYED | {"bra"}:
            continue
        for name in re.findall(r"[.\w$]+", line):
            if name in label_at:
                unsafe_entries.add(label_at[name])

    slot_of = {}
    succ = {}
    for pos, i in enumerate(order):
        nxt = order[pos + 1] if pos + 1 < len(order) else None
        mnem, ops = insns[i]
        if mnem in DELAYED:
            if nxt is not None:
                slot_of[nxt] = i
            succ[i] = [nxt] if nxt is not None else []
            continue
        targets = []
        if i in slot_of:
            bmnem, bops = insns[slot_of[i]]
            if bmnem not in NO_FALLTHROUGH and nxt is not None:
                targets.append(nxt)
            if bmnem in COND_DELAYED | {"bra"} and bops and bops[0] in label_at:
                targets.append(label_at[bops[0]])
        else:
            if nxt is not None:
                targets.append(nxt)
            if mnem in COND_NOW and ops and ops[0] in label_at:
                targets.append(label_at[ops[0]])
        succ[i] = targets

    def transfer(i, st):
        st = dict(st)
        mnem, ops = insns[i]
        if mnem == "mov" and len(ops) == 2 and REG_RE.match(ops[1]):
            if ops[0].startswith("#"):
                st[ops[1]] = int(ops[0][1:], 0)
            elif REG_RE.match(ops[0]):
                st[ops[1]] = st.get(ops[0], NAC)
            else:
                st[ops[1]] = NAC
        elif mnem not in CALLS:
            for r in written_regs(mnem, ops):
                st[r] = NAC
        if i in slot_of and insns[slot_of[i]][0] in CALLS:
            for r in SCRATCH_AT_CALL:
                st[r] = NAC
        return st

    def meet(a, b):
        if a is None:
            return dict(b)
        return {r: a[r] for r in a if r in b and a[r] == b[r]}

    state = {i: None for i in order}
    for i in unsafe_entries:
        state[i] = {}
    work = list(unsafe_entries)
    while work:
        i = work.pop()
        out = transfer(i, state[i])
        for s_ in succ[i]:
            new = meet(state[s_], out)
            if new != state[s_]:
                state[s_] = new
                work.append(s_)
    return state


def keep_t(rn, body):
    """Wraps instructions that change T so that T survives: it is parked in a
    scratch register saved on the stack."""
    tmp = "r1" if rn == "r0" else "r0"
    return (["\tmov.l\t%s,@-r15" % tmp, "\tmovt\t%s" % tmp] + body +
            ["\tshlr\t%s" % tmp, "\tmov.l\t@r15+,%s" % tmp])


def constant_shift(mnem, k, rn):
    """SH-2 code for `shld/shad #k,rn` (count in a register known to hold k),
    leaving T and every other register alone."""
    k &= 0xFFFFFFFF
    if k < 0x80000000:  # left by k & 31
        s = k & 31
        body = []
        for step, insn in ((16, "shll16"), (8, "shll8"), (2, "shll2")):
            while s >= step:
                body.append("\t%s\t%s" % (insn, rn))
                s -= step
        if s:
            body.append("\tadd\t%s,%s" % (rn, rn))
        return body
    if k & 31 == 0:  # right by 32
        if mnem == "shld":
            return ["\tmov\t#0,%s" % rn]
        return keep_t(rn, ["\tshll\t%s" % rn, "\tsubc\t%s,%s" % (rn, rn)])
    s = 32 - (k & 31)
    if mnem == "shld":
        body = []
        for step, insn in ((16, "shlr16"), (8, "shlr8"), (2, "shlr2")):
            while s >= step:
                body.append("\t%s\t%s" % (insn, rn))
                s -= step
        if s:
            body += keep_t(rn, ["\tshlr\t%s" % rn])
        return body
    body = []
    if s >= 24:
        body = ["\tshlr16\t%s" % rn, "\tshlr8\t%s" % rn, "\texts.b\t%s,%s" % (rn, rn)]
        s -= 24
    elif s >= 16:
        body = ["\tshlr16\t%s" % rn, "\texts.w\t%s,%s" % (rn, rn)]
        s -= 16
    if s:
        body += keep_t(rn, ["\tshar\t%s" % rn] * s)
    return body


def movable_into_slot(out, i):
    """Whether the instruction at out[i] may move one place down into a delay
    slot: not a branch, not PC-relative (its address changes), and not itself in
    the delay slot of a branch."""
    mnem, ops = parse_insn(out[i])
    if mnem in DELAYED or mnem in COND_NOW or mnem in ("trapa", "mova"):
        return False
    if mnem in ("mov.w", "mov.l") and ops and not ops[0].startswith(("@", "#", "r")):
        return False
    for j in range(i - 1, -1, -1):
        if is_label(out[j]):
            return True
        prev = parse_insn(out[j])
        if prev:
            return prev[0] not in DELAYED
    return True


def rewrite_dynamic_shifts(text):
    """Replaces SHLD/SHAD, which the SH-2 lacks. A count known to be constant
    becomes SH-2 constant shifts; any other becomes a shift loop. Replacements
    of more than INLINE_LIMIT instructions go out of line. A shift in a delay
    slot moves in front of its branch (the replacements keep T, so conditional
    branches still see their condition), unless the branch reads the shifted
    register. Returns the text and the number of out-of-line pieces."""
    lines = text.split("\n")
    out = []
    pieces = 0
    tail = []
    prev_insn_at = None  # index in out of the last instruction line
    consts = {}
    for idx, line in enumerate(lines):
        if re.match(r"^\s*\.type\s+[^,]+,\s*@function", line):
            end = next((j for j in range(idx, len(lines)) if lines[j].strip().startswith(".size")),
                       len(lines))
            for k, st in known_constants(lines[idx:end]).items():
                consts[idx + k] = st
        insn = parse_insn(line)
        if insn and insn[0] in ("shld", "shad"):
            mnem, ops = insn
            if len(ops) != 2 or not all(REG_RE.match(o) for o in ops) or "r15" in ops:
                raise KitError("cannot rewrite '%s'" % line.strip())
            rm, rn = ops
            k = (consts.get(idx) or {}).get(rm, NAC)
            if k != NAC:
                repl = constant_shift(mnem, k, rn)
                note = "\t! %s #%d,%s" % (mnem, k, rn)
                if len(repl) > INLINE_LIMIT:
                    repl, body = out_of_line(repl, pieces)
                    pieces += 1
                    tail += body
            else:
                note = "\t! %s %s,%s, out of line" % (mnem, rm, rn)
                repl, body = shift_out_of_line(mnem, rm, rn, pieces)
                pieces += 1
                tail += body
            if (repl[:2] == ["\tbra\t" + repl[0].split("\t")[-1], "\tnop"] and prev_insn_at is not None
                    and prev_insn_at == len(out) - 1 and movable_into_slot(out, prev_insn_at)):
                # The instruction before the shift fills the branch's delay slot, so
                # the site is no longer than the shift was.
                before = out.pop()
                out += [note, repl[0], before] + repl[2:]
                prev_insn_at = None
                continue
            repl = [note] + repl
            prev = parse_insn(out[prev_insn_at]) if prev_insn_at is not None else None
            if prev and prev[0] in DELAYED:
                if rn in prev[1] or ("@" + rn) in prev[1]:
                    raise KitError("shift in the delay slot of '%s' changes its target"
                                   % out[prev_insn_at].strip())
                branch = out[prev_insn_at]
                out[prev_insn_at:prev_insn_at + 1] = repl + [branch]
                out.append("\tnop")
                prev_insn_at = len(out) - 1
                continue
            out.extend(repl)
            prev_insn_at = len(out) - 1
            continue
        out.append(line)
        if insn:
            prev_insn_at = len(out) - 1
        elif is_label(line):
            prev_insn_at = None  # what follows a label is no delay slot
        elif tail and re.match(r"^\s*\.size\s+[^,]+,\s*\.-", line):
            # Right after the function, so that its BRAs reach.
            out += ["\t.align\t1", "\t! dynamic shifts, out of line"] + tail
            tail = []
    if tail:
        out += ["", "\t.text", "\t.align\t1", "\t! dynamic shifts, out of line"] + tail + [""]
    return "\n".join(out), pieces


def linker_script(base, stack, data_align=4):
    return """OUTPUT_FORMAT("elf32-sh")
OUTPUT_ARCH(sh)
ENTRY(_start)
SECTIONS
{
  . = 0x%08X;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(%d);
  .data : {
    *(.data .data.*)
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __image_end = .;
  __stack_top = 0x%08X;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
""" % (base, data_align, stack)


def build(args):
    base = int(args.base, 0)
    if base & 3:
        raise KitError("load address 0x%X is not a multiple of 4" % base)
    stack = int(args.stack, 0) if args.stack else (base & ~0xFFFFF) + 0x100000
    work = os.path.join(args.out, args.name + ".work")
    os.makedirs(work, exist_ok=True)
    include = os.path.join(KIT_DIR, "include")

    objects = []
    sources = [(os.path.join(KIT_DIR, s), True) for s in RUNTIME_ASM + RUNTIME_C]
    sources += [(os.path.abspath(s), False) for s in args.sources]
    for i, (src, is_runtime) in enumerate(sources):
        stem = "%02d_%s" % (i, os.path.splitext(os.path.basename(src))[0])
        obj = os.path.join(work, stem + ".o")
        if src.endswith(".c"):
            raw = os.path.join(work, stem + ".gcc.s")
            flags = CFLAGS + (RUNTIME_CFLAGS if is_runtime else [])
            run([TOOLS["cc"]] + flags + ["-I" + include, "-S", "-o", raw, src])
            with open(raw) as f:
                text, _ = rewrite_dynamic_shifts(f.read())
            asm = os.path.join(work, stem + ".s")
            with open(asm, "w") as f:
                f.write(text)
        elif src.endswith(".S"):
            asm = os.path.join(work, stem + ".pp.s")
            run([TOOLS["cc"], "-E", "-P", "-I" + include, "-DKIT_SH2=1", "-o", asm, src])
        else:
            asm = src
        run([TOOLS["as"], "--isa=sh2", "-big", "-I", include, "-o", obj, asm])
        objects.append(obj)

    ld_script = os.path.join(work, "link.ld")
    with open(ld_script, "w") as f:
        f.write(linker_script(base, stack))
    elf = os.path.join(args.out, args.name + ".elf")
    run([TOOLS["ld"], "-EB", "-T", ld_script, "-Map", os.path.join(work, "link.map"),
         "-o", elf] + objects)

    if args.linux_elf:
        crt = os.path.join(work, "crt0_linux.o")
        run([TOOLS["as"], "--isa=sh2", "-big", "-o", crt, os.path.join(KIT_DIR, "rt/crt0_linux.s")])
        # Data on pages of its own: the emulator retranslates code on every write
        # to a page that holds code.
        linux_ld = os.path.join(work, "link_linux.ld")
        with open(linux_ld, "w") as f:
            f.write(linker_script(base, stack, 4096))
        run([TOOLS["ld"], "-EB", "-T", linux_ld, "-z", "max-page-size=4096",
             "-o", os.path.join(args.out, args.name + ".linux.elf"), crt] + objects[1:])

    # Written under temporary names and renamed, so a reader never sees half a file.
    binf = os.path.join(args.out, args.name + ".bin")
    run([TOOLS["objcopy"], "-O", "binary", elf, binf + ".tmp"])
    os.replace(binf + ".tmp", binf)
    syms = []
    for line in run([TOOLS["nm"], "-n", elf]).splitlines():
        parts = line.split()
        if len(parts) == 3 and not parts[2].startswith(".L"):
            syms.append((int(parts[0], 16), parts[2]))
    symf = os.path.join(args.out, args.name + ".sym")
    with open(symf + ".tmp", "w") as f:
        for addr, name in sorted(syms):
            f.write("%08X %s\n" % (addr, name))
    os.replace(symf + ".tmp", symf)


def main():
    ap = argparse.ArgumentParser(description="SH-2 program kit")
    sub = ap.add_subparsers(dest="cmd", required=True)
    b = sub.add_parser("build", help="build one program")
    b.add_argument("--name", required=True)
    b.add_argument("--out", required=True)
    b.add_argument("--base", default="0x06004000", help="load and entry address")
    b.add_argument("--stack", default=None,
                   help="initial stack pointer (default: end of the load address's 1 MB)")
    b.add_argument("--linux-elf", action="store_true",
                   help="also link NAME.linux.elf, which writes its results to standard output"
                        " and exits, for a user-mode emulator")
    b.add_argument("sources", nargs="+")
    r = sub.add_parser("rewrite", help="rewrite dynamic shifts of one compiler output")
    r.add_argument("input")
    args = ap.parse_args()
    try:
        if args.cmd == "build":
            build(args)
        else:
            with open(args.input) as f:
                text, n = rewrite_dynamic_shifts(f.read())
            sys.stdout.write(text)
            sys.stderr.write("%d shifts out of line\n" % n)
    except KitError as e:
        sys.stderr.write("sh2kit: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
