"""Runs the commands of the README and of every guide under docs/ as a
reader would, from the project's root, in each document's order, and checks
what they print where the document shows it:

- a ```sh block is run with bash -e, as a reader's shell runs it (no
  pipefail: `| head` ends the writer early); a block saved under a
  name ("Saved as `build/host.c`:" before it) is written there first;
- a bare ``` block right after a ```sh block is its last command's whole
  standard output;
  after a paragraph that ends "ends with:", the end of it; a paragraph
  "prints `TEXT`" right after the block is the whole output too;
- every relative link and image, in these documents and in every other
  Markdown file of the project (docs/, the root, the packages' READMEs),
  names a file that exists, and a link's #anchor a heading of its target.

A few commands are not run here, each for the reason in RUN_ELSEWHERE (the
test command itself, installing packages, what another stage runs the same
way); they are printed as skips. HOME is a folder of the build, so that an
install "to $HOME/.local" stays inside it.

    python3 tests/documents/check_documents.py ROOT OUTPUT_FOLDER
"""

import os
import re
import subprocess
import sys

DOCUMENTS = ["README.md", "docs/c.md", "docs/tool.md", "docs/python.md", "docs/r.md", "docs/octave.md"]

# (pattern, scope, reason): a line of a block (scope "line", a command of
# its own) or a whole block (scope "block") that is not run here.
RUN_ELSEWHERE = [
    (r"^bash scripts/demo\.sh", "line", "the stage runs it before the documents, and checks what it prints"),
    (r"^bash scripts/test\.sh", "line", "the test command itself, of which this is a stage"),
    (r"^bash scripts/build-page\.sh", "line", "the web stage builds the page and drives it in Chromium"),
    (r"apt-get install", "block", "installs packages, as every stage does for what it needs"),
    (r"R CMD check", "block", "the r stage checks the package as CRAN does, in the same words"),
    (r"windows_zip", "block", "the windows stage builds and tests both zips"),
    (r"bench/", "block", "a benchmark: bench/run.sh runs it, timings are not tested"),
    (r"-m pytest", "block", "the release stage runs the package's tests against the library it builds"),
]

FENCE = re.compile(r"^```(\S*)\s*$")


def blocks(text):
    """The fenced blocks of a document, each (language, lines, text before it
    since the last block, text after it up to the next block)."""
    lines = text.split("\n")
    found, prose, k = [], [], 0
    while k < len(lines):
        fence = FENCE.match(lines[k])
        if fence is None:
            prose.append(lines[k])
            k += 1
            continue
        end = k + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        found.append([fence.group(1), lines[k + 1:end], "\n".join(prose), ""])
        prose = []
        k = end + 1
    for earlier, later in zip(found, found[1:]):
        earlier[3] = later[2]
    return found


def commands(lines):
    """The block's lines grouped into whole commands: a line that ends in a
    backslash or leaves a quote or here-document open goes on."""
    grouped, current, heredoc = [], [], None
    for line in lines:
        current.append(line)
        if heredoc is not None:
            heredoc = None if line.strip() == heredoc else heredoc
        else:
            opened = re.search(r"<<'?(\w+)'?", line)
            heredoc = opened.group(1) if opened else None
        text = "\n".join(current)
        if heredoc is None and not text.endswith("\\") and text.count("'") % 2 == 0 and \
                not text.rstrip().endswith(("&&", "|")):
            grouped.append(text)
            current = []
    if current:
        grouped.append("\n".join(current))
    return grouped


def expected_output(prose_after, next_block):
    """What the document says the block prints: (text, whole) or None."""
    after = prose_after.strip()
    prints = re.match(r"prints `([^`]*)`", after)
    if prints:
        return prints.group(1), True
    if next_block is not None and next_block[0] == "":
        if after == "":
            return "\n".join(next_block[1]), True
        if after.endswith("ends with:") and "\n\n" not in after:
            return "\n".join(next_block[1]), False
    return None


def same(actual, wanted, whole):
    def lines(text):
        return [line.rstrip() for line in text.strip("\n").split("\n")]
    got, want = lines(actual), lines(wanted)
    return got == want if whole else got[-len(want):] == want


def anchors(text):
    """The anchors of a Markdown file's headings, as the usual renderers make
    them: lower case, punctuation dropped, spaces as hyphens, a repeat
    numbered."""
    found, seen = set(), {}
    inside_block = False
    for line in text.split("\n"):
        if line.startswith("```"):
            inside_block = not inside_block
        heading = None if inside_block else re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def check_links(root, name, text, failures):
    """Every relative link of document `name` names a file, and its anchor
    (in that file or this one) a heading there."""
    for target, anchor in re.findall(r"\]\(([^)#\s]*)(?:#([^)\s]*))?\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path = os.path.normpath(os.path.join(root, os.path.dirname(name), target)) if target else \
            os.path.join(root, name)
        if not os.path.exists(path):
            failures.append(f"{name}: the link to {target} names no file")
        elif anchor and path.endswith(".md") and anchor not in anchors(open(path).read()):
            failures.append(f"{name}: the link to {target}#{anchor} names no heading there")


def markdown_files(root):
    """Every Markdown file of the project's own (not of a build or a
    dependency)."""
    found = []
    for folder, folders, files in os.walk(root):
        folders[:] = [f for f in folders if not f.startswith(".") and f not in ("build", "node_modules")]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files if f.endswith(".md")]
    return sorted(found)


def main(root, output):
    env = dict(os.environ, HOME=os.path.join(output, "home"))
    os.makedirs(env["HOME"], exist_ok=True)
    demo = open(os.path.join(output, "demo.log")).read()
    failures, skips, ran = [], [], 0
    for name in markdown_files(root):
        if name not in DOCUMENTS:
            check_links(root, name, open(os.path.join(root, name)).read(), failures)
    for name in DOCUMENTS:
        text = open(os.path.join(root, name)).read()
        check_links(root, name, text, failures)
        found = blocks(text)
        for index, (language, lines, prose_before, prose_after) in enumerate(found):
            saved = re.search(r"Saved as `([^`]+)`:\s*$", prose_before)
            if saved:
                path = os.path.join(root, saved.group(1))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as file:
                    file.write("\n".join(lines) + "\n")
            if language != "sh":
                continue
            script, demo_block = [], False
            block_text = "\n".join(lines)
            rule = next((r for r in RUN_ELSEWHERE if r[1] == "block" and re.search(r[0], block_text)), None)
            if rule is not None:
                skips.append(f"{name}: `{lines[0]}`: {rule[2]}")
                continue
            for command in commands(lines):
                rule = next((r for r in RUN_ELSEWHERE if r[1] == "line" and re.search(r[0], command)), None)
                if rule is None:
                    script.append(command)
                elif "demo.sh" in rule[0]:
                    demo_block = True
                else:
                    skips.append(f"{name}: `{command}`: {rule[2]}")
            wanted = expected_output(prose_after, found[index + 1] if index + 1 < len(found) else None)
            if demo_block:
                if wanted is not None and not same(demo, *wanted):
                    failures.append(f"{name}: scripts/demo.sh printed\n{demo}\nnot\n{wanted[0]}")
                continue
            if not script:
                continue
            ran += 1
            # What a document shows is what the block's last command prints;
            # the commands before it (a build, an install) print to a log.
            steps = "\n".join(script[:-1])
            whole = (f"{{\n{steps}\n}} >> {os.path.join(output, 'steps.log')}\n" if steps else "") + script[-1]
            run = subprocess.run(["bash", "-e", "-c", whole], cwd=root, env=env,
                                 capture_output=True, text=True, timeout=900)
            shown = "\n".join(script)
            if run.returncode != 0:
                failures.append(f"{name}: exit status {run.returncode} from\n{shown}\n{run.stdout}{run.stderr}")
            elif wanted is not None and not same(run.stdout, *wanted):
                failures.append(f"{name}: \n{shown}\nprinted\n{run.stdout}\nwhere the document shows\n{wanted[0]}")
    with open(os.path.join(output, "skipped.txt"), "w") as file:
        file.writelines(f"documents: {skip}\n" for skip in skips)
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    print(f"documents: {ran} blocks of commands run, {len(skips)} not run here, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
