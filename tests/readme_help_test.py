"""The README and the programs' --help say the same: each synopsis of the README is one of the
program's own, word for word, and the program has none the README lacks; every option --help
explains is in its synopsis; the README quotes --help's exit statuses word for word; each
command's own --help (varkon map --help) gives its synopsis and explains its options alone.

    readme_help_test.py README LAUNCHER VARKON CALCULATOR
"""
import re
import subprocess
import sys
from pathlib import Path

OPTION = re.compile(r"(?<![\w-])(--[A-Za-z][\w-]*)(?![\w=-])")


def words(text):
    return " ".join(text.replace("`", "").split())


def help_text(program, *command):
    run = subprocess.run([program, *command, "--help"], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, f"{program} {' '.join(command)} --help exited {run.returncode}"
    return run.stdout


def help_synopses(text, name):
    """The forms of the Usage: block (up to the first blank line), one per line that starts
    with the program's name."""
    block = text.split("\n\n")[0].replace("Usage:", "", 1)
    return [words(form) for form in re.split(rf"\n\s*(?={name}\b)", block.strip())]


def readme_synopses(readme, name):
    """The synopses among the README's indented commands dist/NAME ...: those that name
    choices ([...] or a|b), with their continuation lines."""
    lines = readme.splitlines()
    forms = []
    for i, line in enumerate(lines):
        found = re.match(rf"^(\s+)dist/{name}\b(.*)$", line)
        if not found:
            continue
        indent, form = len(found.group(1)), name + found.group(2)
        for next_line in lines[i + 1:]:
            if not next_line.strip() or len(next_line) - len(next_line.lstrip()) <= indent:
                break
            form += " " + next_line
        if "[" in form or "|" in form:
            forms.append(words(form))
    return forms


# Commands whose synopsis the README must give, one each, word for word as --help gives it.
COMMANDS = [("varkon", "entropy"), ("varkon", "kernel"), ("varkon", "map")]


def exit_statuses(text):
    found = re.search(r"^Exit status:.*?(?=\n\n|\Z)", text, re.M | re.S)
    return words(found.group(0)) if found else None


def main():
    readme_path, launcher, varkon, calculator = sys.argv[1:5]
    readme = Path(readme_path).read_text()
    failures = []
    for name, program in [("Launcher", launcher), ("varkon", varkon)]:
        text = help_text(program)
        theirs = help_synopses(text, name)
        ours = readme_synopses(readme, name)
        for form in ours:
            if form not in theirs:
                failures.append(f"README synopsis not in {name} --help:\n  {form}\n"
                                f"--help has:\n  " + "\n  ".join(theirs))
        for form in theirs:
            if form not in (f"{name} --help", f"{name} --version") and form not in ours:
                failures.append(f"{name} --help synopsis missing from the README:\n  {form}")
        usage = text.split("\n\n")[0]
        explained = set(OPTION.findall(text[len(usage):])) - {"--help"}
        in_synopsis = set(OPTION.findall(usage)) - {"--help"}
        if explained != in_synopsis:
            failures.append(f"{name} --help: options explained but not in its synopsis: "
                            f"{sorted(explained - in_synopsis)}; in its synopsis but not "
                            f"explained: {sorted(in_synopsis - explained)}")
        statuses = exit_statuses(text)
        if statuses is None:
            failures.append(f"{name} --help has no 'Exit status:' paragraph")
        elif statuses not in words(readme):
            failures.append(f"the README does not quote {name} --help's\n  {statuses}")
    programs = {"Launcher": launcher, "varkon": varkon}
    for name, command in COMMANDS:
        theirs = [f for f in help_synopses(help_text(programs[name]), name)
                  if f.startswith(f"{name} {command} ")]
        ours = [f for f in readme_synopses(readme, name) if f.startswith(f"{name} {command} ")]
        if len(theirs) != 1 or ours != theirs:
            failures.append(f"{name} {command}: --help gives {theirs}, the README {ours}")
        # The command's own help: its synopsis alone, and the options of it that --help explains.
        own = help_text(programs[name], command)
        if help_synopses(own, name) != theirs:
            failures.append(f"{name} {command} --help gives the synopses "
                            f"{help_synopses(own, name)}, not {theirs}")
        usage = own.split("\n\n")[0]
        explained = set(OPTION.findall(own[len(usage):])) - {"--help"}
        if explained != set(OPTION.findall(usage)) - {"--help"}:
            failures.append(f"{name} {command} --help explains {sorted(explained)}, its synopsis "
                            f"has {sorted(set(OPTION.findall(usage)) - {'--help'})}")
    # The calculator window: the options the README's section lists are its --help's.
    section = re.search(r"^## The calculator window\n(.*?)(?=^## )", readme, re.M | re.S)
    listed = set(OPTION.findall(section.group(1))) if section else set()
    own = set(OPTION.findall(help_text(calculator))) | {"--help"}
    if listed != own:
        failures.append(f"Varkon: the README lists {sorted(listed)}, --help {sorted(own)}")
    if failures:
        print("\n\n".join(failures))
        return 1
    print("README and --help agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
