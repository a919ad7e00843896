def main():
    helper()


def helper():
    return 1
