import os
import sys


def read_lines(path):
    with open(path) as handle:
        return [line.rstrip() for line in handle]


class Counter:
    def __init__(self):
        self.count = 0

    def add(self, amount=1):
        self.count += amount
        return self.count


if __name__ == "__main__":
    for name in sys.argv[1:]:
        print(len(read_lines(os.path.abspath(name))))
