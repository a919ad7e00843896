if True:
    a = 1
    b = 2
