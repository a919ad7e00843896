print("from the tree")
