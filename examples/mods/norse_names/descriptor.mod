version="1.0"
tags={
	"Historical"
}
name="Norse Names"
supported_version="1.37.*"
