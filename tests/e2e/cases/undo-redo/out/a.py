abcx = 1
