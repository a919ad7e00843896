# typed
x = 1
