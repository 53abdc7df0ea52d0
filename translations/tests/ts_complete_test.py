#!/usr/bin/python3
"""ts_complete_test.py TS... : every message of every translation is finished.

A message fails when it is unfinished, vanished or obsolete, when its
translation is empty, when a numerus form is missing, when it drops or adds
a %1-style argument, or when a menu text with an accelerator (&) loses it.
"""
import re
import sys
import xml.etree.ElementTree as ET

ARG = re.compile(r"%L?\d")


def accelerator(text):
    return "&" in text.replace("&&", "")


def check(path):
    problems = []
    root = ET.parse(path).getroot()
    language = root.get("language", "")
    if not language:
        problems.append("no language attribute")
    count = 0
    for context in root.iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            count += 1
            source = message.findtext("source", "")
            translation = message.find("translation")
            where = f"{name}: {source!r}"
            if translation is None:
                problems.append(f"{where}: no translation")
                continue
            kind = translation.get("type", "")
            if kind:
                problems.append(f"{where}: {kind}")
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")]
            texts = forms if message.get("numerus") == "yes" else [translation.text or ""]
            if not texts or any(not t.strip() for t in texts):
                problems.append(f"{where}: empty translation")
                continue
            for text in texts:
                if sorted(set(ARG.findall(source))) != sorted(set(ARG.findall(text))):
                    problems.append(f"{where}: arguments differ in {text!r}")
                if accelerator(source) and not accelerator(text):
                    problems.append(f"{where}: the accelerator is lost in {text!r}")
    if count == 0:
        problems.append("no messages")
    return count, problems


def main():
    failed = False
    for path in sys.argv[1:]:
        count, problems = check(path)
        for p in problems:
            print(f"{path}: {p}")
        failed |= bool(problems)
        print(f"{path}: {count} messages, {len(problems)} problems")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
