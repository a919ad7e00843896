import osy = 3
x = 1
print(x, os, y) +
z = 2
w = 3
