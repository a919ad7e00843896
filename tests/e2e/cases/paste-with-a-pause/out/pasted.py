if x:
    y = 1
    z
w
