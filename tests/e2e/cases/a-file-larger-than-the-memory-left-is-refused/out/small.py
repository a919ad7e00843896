sx = 1
